import { describe, expect, it } from 'vitest';
import type { HttpResponse } from '../../workspace/records';
import { bodyObject, decodedTokens, hasTokens, responseCaption, responseText, tokenGrid } from './request';

const response = (body: string): HttpResponse => ({ status: 200, ms: 12, content_type: 'application/json', body });

describe('the answer of a request step', () => {
  it('lays out a token answer in its own order and decodes the ID token first', () => {
    const body = bodyObject(response('{"access_token":"at","id_token":"a.b.c","expires_in":3600,"scope":"openid"}'))!;
    expect(hasTokens(body)).toBe(true);
    expect(tokenGrid(body)).toEqual([
      { key: 'access_token', token: 'at', text: 'at' },
      { key: 'id_token', token: 'a.b.c', text: 'a.b.c' },
      { key: 'expires_in', token: null, text: '3600' },
      { key: 'scope', token: null, text: 'openid' },
    ]);
    expect(decodedTokens(body).map((token) => token.name)).toEqual(['id_token', 'access_token']);
  });

  it('does not take a token name without a text as a token', () => {
    const body = bodyObject(response('{"access_token":{"v":1},"n":9007199254740993}'))!;
    expect(hasTokens(body)).toBe(false);
    expect(tokenGrid(body)[0]).toEqual({ key: 'access_token', token: null, text: '{"v":1}' });
    expect(decodedTokens(body)).toEqual([]);
    expect(responseText(response(''), body)).toBe('{\n  "access_token": {\n    "v": 1\n  },\n  "n": 9007199254740993\n}');
  });

  it.each([
    ['a list', '[1,2]'],
    ['no JSON', '<html><b>oops</b></html>'],
    ['null', 'null'],
  ])('shows %s unchanged', (_, body) => {
    expect(bodyObject(response(body))).toBeNull();
    expect(responseText(response(body), null)).toBe(body);
  });

  it('captions the answer and takes no response as no body', () => {
    expect(responseCaption({ ...response(''), status: 401, ms: 7 })).toBe('Response: 401 in 7 ms');
    expect(bodyObject(null)).toBeNull();
    expect(hasTokens(null)).toBe(false);
  });
});
