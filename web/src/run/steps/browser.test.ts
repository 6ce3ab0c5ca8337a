import { describe, expect, it } from 'vitest';
import type { HttpRequest, Param } from '../../workspace/records';
import { run } from '../testing/fixtures';
import { browserPathText, caughtUrl, requestUrl, valueNames, waitingText, waitsForRedirect } from './browser';

const param = (name: string, value: string): Param => ({ name, value, source: null, secret: false, fill: null });
const request = (url: string, params: Param[]): HttpRequest => ({ method: 'GET', url, headers: [], params });

describe('the browser step', () => {
  it.each([
    ['sign_in', true, ['state', 'nonce', 'code_verifier']],
    ['sign_in', false, ['state', 'nonce']],
    ['logout', true, []],
  ] as const)('%s with PKCE %s shows %j', (kind, pkce, names) => {
    expect(valueNames(kind, pkce)).toEqual(names);
  });

  it.each([
    ['sign-in always waits', 'sign_in', null, true],
    ['a logout with a return address', 'logout', request('https://idp/logout', [param('post_logout_redirect_uri', 'https://app/bye')]), true],
    ['a logout whose return address is empty', 'logout', request('https://idp/logout', [param('post_logout_redirect_uri', '')]), false],
    ['a logout without one', 'logout', request('https://idp/logout', [param('id_token_hint', 'x')]), false],
    ['a logout without a preview', 'logout', null, false],
  ] as const)('%s', (_, kind, preview, waits) => {
    expect(waitsForRedirect(kind, preview)).toBe(waits);
  });

  it('says what the open browser waits for', () => {
    expect(waitingText('sign_in', true)).toBe('The browser is open: sign in there. Waiting for the redirect back to the client…');
    expect(waitingText('logout', true)).toBe('The browser is open. Waiting for the provider to send it back…');
    expect(waitingText('logout', false)).toBe(
      'The browser is open. No redirect back is asked for: close the window when the provider has answered.',
    );
    expect(browserPathText('sign_in', '/usr/bin/chromium')).toBe('Opens /usr/bin/chromium with a clean profile.');
    expect(browserPathText('logout', '/c')).toBe('Opens /c with a clean profile: the ID token says which session to end.');
  });

  it('finds the caught address of its kind', () => {
    const artifacts = { ...run().artifacts, redirect_url: 'https://app/cb?code=1', logout_redirect_url: 'https://app/bye' };
    expect(caughtUrl(run({ artifacts }), 'sign_in')).toBe('https://app/cb?code=1');
    expect(caughtUrl(run({ artifacts }), 'logout')).toBe('https://app/bye');
  });

  it('writes the sign-in request as one address in form encoding', () => {
    const given = request('https://idp.test/auth?tenant=a%20b', [param('scope', 'openid email'), param('redirect_uri', 'https://app/cb?x=1&y')]);
    expect(requestUrl(given)).toBe('https://idp.test/auth?tenant=a+b&scope=openid+email&redirect_uri=https%3A%2F%2Fapp%2Fcb%3Fx%3D1%26y');
    expect(() => requestUrl(request('not a url', []))).toThrow();
  });
});
