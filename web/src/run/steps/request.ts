// The request step's reading of an answer: a token answer as a grid with
// its tokens decoded, anything else as formatted JSON or as it came.
import type { HttpResponse } from '../../workspace/records';
import { member, tryReadJson, valueText, writeJson, type JsonObject } from '../json';

export const tokenNames = ['access_token', 'id_token', 'refresh_token'];
const decodeOrder = ['id_token', 'access_token', 'refresh_token'];

export function bodyObject(response: HttpResponse | null): JsonObject | null {
  const json = response ? tryReadJson(response.body) : null;
  return json?.type === 'object' ? json : null;
}

const tokenText = (body: JsonObject, name: string) => {
  const value = member(body, name);
  return value?.type === 'string' ? value.value : undefined;
};

export const hasTokens = (body: JsonObject | null) => body !== null && tokenNames.some((name) => tokenText(body, name) !== undefined);

export interface TokenGridRow {
  key: string;
  // A token to mask, or the value as text.
  token: string | null;
  text: string;
}

export function tokenGrid(body: JsonObject): TokenGridRow[] {
  return body.members.map(([key, value]) => {
    const token = tokenNames.includes(key) && value.type === 'string' ? value.value : null;
    return { key, token, text: token ?? valueText(value) };
  });
}

export function decodedTokens(body: JsonObject): { name: string; token: string }[] {
  return decodeOrder.flatMap((name) => {
    const token = tokenText(body, name);
    return token === undefined ? [] : [{ name, token }];
  });
}

export function responseText(response: HttpResponse, body: JsonObject | null): string {
  return body ? writeJson(body, 2) : response.body;
}

export const responseCaption = (response: HttpResponse) => `Response: ${response.status} in ${response.ms} ms`;
