// How a step's request and its parameters read on the page, and the edits
// of the request editor: each gives a whole new request and leaves the one
// it was given untouched.
import { deepCopy } from '../../workspace/deepCopy';
import type { Fill, HttpRequest, Param, Source, StepRequest } from '../../workspace/records';
import { blankParam } from '../../settings/rules';
import { diskMask, maskMiddle, notKept } from '../mask';

const fillLabels: Record<Fill, string> = {
  client_secret: '‹client secret›',
  basic_auth: 'Basic ‹client id and secret›',
  client_assertion: '‹client assertion, signed when sent›',
};

export function paramDisplay(param: Param): string {
  if (param.fill) return fillLabels[param.fill];
  if (param.value === diskMask) return notKept;
  if (param.secret) return maskMiddle(param.value, 20, 12);
  return param.value;
}

export const sourceText = (source: Source) => `${source.what} from step ${source.step}`;

export function waitText(answer: StepRequest): string | null {
  switch (answer.state) {
    case 'ready':
      return null;
    case 'waiting':
      return `waits for ${answer.what} from step ${answer.step}`;
    case 'blocked':
      return answer.reason;
  }
}

export type ListName = 'headers' | 'params';

export function listCaption(request: HttpRequest, list: ListName): string {
  if (list === 'headers') return 'headers';
  return request.method.toUpperCase() === 'GET' ? 'query' : 'form body';
}

const rowWord = (list: ListName) => (list === 'headers' ? 'header' : 'parameter');
export const nameLabel = (list: ListName, index: number) => `Name of ${rowWord(list)} ${index + 1}`;
export const valueLabel = (name: string) => `Value of ${name === '' ? 'the new one' : name}`;
export const removeLabel = (name: string) => `Remove ${name === '' ? 'this row' : name}`;
export const addLabel = (list: ListName) => `＋ Add ${rowWord(list)}`;

function withList(request: HttpRequest, list: ListName, change: (entries: Param[]) => Param[]): HttpRequest {
  const copy = deepCopy(request);
  copy[list] = change(copy[list]);
  return copy;
}

export const withName = (request: HttpRequest, list: ListName, index: number, name: string) =>
  withList(request, list, (entries) => entries.map((entry, at) => (at === index ? { ...entry, name } : entry)));

// A typed value is the user's own: it no longer comes from a step or is
// filled in when sent, but a secret stays a secret.
export const withValue = (request: HttpRequest, list: ListName, index: number, value: string) =>
  withList(request, list, (entries) =>
    entries.map((entry, at) => (at === index ? { ...entry, value, source: null, fill: null } : entry)),
  );

export const withoutEntry = (request: HttpRequest, list: ListName, index: number) =>
  withList(request, list, (entries) => entries.filter((_, at) => at !== index));

export const withEntry = (request: HttpRequest, list: ListName) =>
  withList(request, list, (entries) => [...entries, blankParam()]);

export function withUrl(request: HttpRequest, url: string): HttpRequest {
  return { ...deepCopy(request), url: url.trim() };
}
