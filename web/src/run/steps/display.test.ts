import { describe, expect, it } from 'vitest';
import type { HttpRequest, Param, StepRequest } from '../../workspace/records';
import {
  listCaption,
  nameLabel,
  paramDisplay,
  removeLabel,
  sourceText,
  valueLabel,
  waitText,
  withEntry,
  withName,
  withoutEntry,
  withUrl,
  withValue,
} from './display';
import { createPreview, emptyPreview } from './preview';

const param = (fields: Partial<Param> = {}): Param => ({ name: 'p', value: 'v', source: null, secret: false, fill: null, ...fields });
const request = (fields: Partial<HttpRequest> = {}): HttpRequest => ({
  method: 'POST',
  url: 'https://idp.test/token',
  headers: [],
  params: [param({ name: 'grant_type', value: 'authorization_code' })],
  ...fields,
});

describe('paramDisplay', () => {
  const twenty = 'abcdefghijklmnopqrst';
  it.each([
    ['a fill wins over value and secret flag', param({ fill: 'client_secret', value: '•••', secret: true }), '‹client secret›'],
    ['Basic credentials', param({ fill: 'basic_auth' }), 'Basic ‹client id and secret›'],
    ['a signed assertion', param({ fill: 'client_assertion' }), '‹client assertion, signed when sent›'],
    ['the disk mask', param({ value: '•••', secret: true }), 'not kept on disk'],
    ['a secret of 20 characters', param({ value: twenty, secret: true }), '•••••••'],
    ['a secret of 21 characters', param({ value: `${twenty}u`, secret: true }), 'abcdefghijkl ••••••• rstu'],
    ['a plain value', param({ value: ' as typed ' }), ' as typed '],
  ])('%s', (_, given, shown) => {
    expect(paramDisplay(given)).toBe(shown);
  });

  it('names sources and waits', () => {
    expect(sourceText({ what: 'code', step: 2 })).toBe('code from step 2');
    const answers: [StepRequest, string | null][] = [
      [{ state: 'ready', request: request() }, null],
      [{ state: 'waiting', what: 'code', step: 2 }, 'waits for code from step 2'],
      [{ state: 'blocked', reason: 'no refresh token yet' }, 'no refresh token yet'],
    ];
    for (const [answer, text] of answers) expect(waitText(answer)).toBe(text);
  });
});

describe('the request editor', () => {
  it.each([
    ['GET', 'params', 'query'],
    ['get', 'params', 'query'],
    ['POST', 'params', 'form body'],
    ['GET', 'headers', 'headers'],
  ] as const)('%s %s is captioned %s', (method, list, caption) => {
    expect(listCaption(request({ method }), list)).toBe(caption);
  });

  it.each([
    [nameLabel('headers', 0), 'Name of header 1'],
    [nameLabel('params', 2), 'Name of parameter 3'],
    [valueLabel('scope'), 'Value of scope'],
    [valueLabel(''), 'Value of the new one'],
    [removeLabel('scope'), 'Remove scope'],
    [removeLabel(''), 'Remove this row'],
  ])('label %s', (label, text) => {
    expect(label).toBe(text);
  });

  it('makes a new request for every edit and leaves the given one as it was', () => {
    const given = request({
      headers: [param({ name: 'Authorization', fill: 'basic_auth', secret: true, value: '' })],
      params: [param({ name: 'code', value: 'abc', source: { what: 'code', step: 2 } })],
    });
    const before = JSON.stringify(given);

    const typed = withValue(given, 'headers', 0, 'Basic eA==');
    expect(typed.headers[0]).toEqual(param({ name: 'Authorization', value: 'Basic eA==', secret: true }));
    expect(withValue(given, 'params', 0, 'xyz').params[0]).toEqual(param({ name: 'code', value: 'xyz' }));
    expect(withName(given, 'params', 0, 'code2').params[0]).toEqual({ ...given.params[0], name: 'code2' });
    expect(withoutEntry(given, 'params', 0).params).toEqual([]);
    expect(withEntry(given, 'headers').headers[1]).toEqual({ name: '', value: '', source: null, secret: false, fill: null });
    expect(withUrl(given, '  https://idp.test/t2 \n').url).toBe('https://idp.test/t2');

    expect(JSON.stringify(given)).toBe(before);
    expect(typed.params[0]).not.toBe(given.params[0]);
  });
});

describe('the request preview', () => {
  function deferred<T>() {
    let resolve!: (value: T) => void;
    let reject!: (failure: unknown) => void;
    const promise = new Promise<T>((ok, fail) => {
      resolve = ok;
      reject = fail;
    });
    return { promise, resolve, reject };
  }

  function setup(live = true) {
    const state = emptyPreview();
    const calls: ReturnType<typeof deferred<StepRequest>>[] = [];
    const preview = createPreview(state, {
      live: () => live,
      fetch: () => {
        const call = deferred<StepRequest>();
        calls.push(call);
        return call.promise;
      },
    });
    return { state, calls, preview };
  }
  const ready = (url: string): StepRequest => ({ state: 'ready', request: request({ url }) });

  it('takes a ready answer, a wait, and a failure as the wait text', async () => {
    const { state, calls, preview } = setup();
    const first = preview.refreshPreview();
    calls[0]!.resolve(ready('https://a'));
    await first;
    expect(state).toMatchObject({ preview: { url: 'https://a' }, waitText: null });

    const second = preview.refreshPreview();
    calls[1]!.resolve({ state: 'waiting', what: 'code', step: 2 });
    await second;
    expect(state).toMatchObject({ preview: null, waitText: 'waits for code from step 2' });

    const third = preview.refreshPreview();
    calls[2]!.reject({ code: 'not_live', message: 'read back' });
    await third;
    expect(state).toMatchObject({ preview: null, waitText: 'read back' });
  });

  it('asks nothing for a run that is not live, or while editing', async () => {
    const readBack = setup(false);
    await readBack.preview.refreshPreview();
    expect(readBack.calls).toHaveLength(0);

    const { state, calls, preview } = setup();
    preview.toggleEditing();
    await preview.refreshPreview();
    expect(calls).toHaveLength(0);
    expect(state.editing).toBe(true);
  });

  it('drops an answer that lands after "Edit request" began', async () => {
    const { state, calls, preview } = setup();
    const pending = preview.refreshPreview();
    preview.toggleEditing();
    preview.replace(request({ url: 'https://edited' }));
    calls[0]!.resolve(ready('https://program'));
    await pending;
    expect(state.preview?.url).toBe('https://edited');
    expect(preview.editedRequest()?.url).toBe('https://edited');
  });

  it('drops an answer that a newer call overtook, whichever lands last', async () => {
    const { state, calls, preview } = setup();
    const older = preview.refreshPreview();
    const newer = preview.refreshPreview();
    calls[1]!.resolve(ready('https://newer'));
    await newer;
    calls[0]!.resolve(ready('https://older'));
    await older;
    expect(state.preview?.url).toBe('https://newer');
  });

  it('discarding edits asks again, and a send without edits passes null', async () => {
    const { state, calls, preview } = setup();
    preview.toggleEditing();
    preview.replace(request({ url: 'https://edited' }));
    preview.toggleEditing();
    expect(state.editing).toBe(false);
    expect(preview.editedRequest()).toBeNull();
    calls[0]!.resolve(ready('https://program'));
    await Promise.resolve();
    await Promise.resolve();
    expect(state.preview?.url).toBe('https://program');
  });

  it('hands a send a copy of the edited request', () => {
    const { state, preview } = setup();
    preview.toggleEditing();
    expect(preview.editedRequest()).toBeNull();
    preview.replace(request());
    const sent = preview.editedRequest();
    expect(sent).toEqual(state.preview);
    expect(sent).not.toBe(state.preview);
  });
});
