// The browser step's rules: which generated values it shows, what it says
// while the browser is open, and the sign-in request as one address.
import type { HttpRequest, Run, RunValues } from '../../workspace/records';

export type BrowserKind = 'sign_in' | 'logout';

export function valueNames(kind: BrowserKind, pkce: boolean): (keyof RunValues)[] {
  if (kind !== 'sign_in') return [];
  return pkce ? ['state', 'nonce', 'code_verifier'] : ['state', 'nonce'];
}

export function waitsForRedirect(kind: BrowserKind, preview: HttpRequest | null): boolean {
  return kind === 'sign_in' || (preview?.params.some((param) => param.name === 'post_logout_redirect_uri' && param.value !== '') ?? false);
}

export function waitingText(kind: BrowserKind, waitsBack: boolean): string {
  if (kind === 'sign_in') return 'The browser is open: sign in there. Waiting for the redirect back to the client…';
  if (waitsBack) return 'The browser is open. Waiting for the provider to send it back…';
  return 'The browser is open. No redirect back is asked for: close the window when the provider has answered.';
}

export function browserPathText(kind: BrowserKind, path: string): string {
  return `Opens ${path} with a clean profile${kind === 'logout' ? ': the ID token says which session to end' : ''}.`;
}

export function caughtUrl(run: Run, kind: BrowserKind): string | null {
  return kind === 'sign_in' ? run.artifacts.redirect_url : run.artifacts.logout_redirect_url;
}

// The address with every parameter appended to the query it already has,
// written in form encoding. An address that is no URL throws.
export function requestUrl(request: HttpRequest): string {
  const url = new URL(request.url);
  for (const param of request.params) url.searchParams.append(param.name, param.value);
  return url.toString();
}
