// The words of the settings form.
import { appMeta } from '../workspace/appMeta';
import type { ClientAuth } from '../workspace/records';
import type { ParamListName, SecretHolderState } from './rules';

export const methodText: Record<ClientAuth, string> = {
  none: 'none (a public client, or the assertion is the proof)',
  client_secret_basic: 'client_secret_basic (secret in the Authorization header)',
  client_secret_post: 'client_secret_post (secret in the form body)',
  private_key_jwt: 'private_key_jwt (an assertion signed with the private key)',
};

export const notAllowedText = (method: string) => `${method}: not allowed here`;

export const textPlaceholders = {
  client_id: 'the client as registered with the provider',
  redirect_uri: 'exactly as registered; nothing needs to listen there',
  post_logout_redirect_uri: 'optional: where a logout sends the browser back, as registered',
  scope: 'openid profile email',
} as const;

export type TextSetting = keyof typeof textPlaceholders;
export const textSettings = Object.keys(textPlaceholders) as TextSetting[];

export const headerPlaceholder = '{ "alg": "RS256", "typ": "JWT" }';
export const claimsPlaceholder = 'empty: iss and sub are the client, aud the token endpoint';

export const heldNote = `Held in memory only, never written to disk, and asked for again each time ${appMeta.name} starts. A project's is used by every setup that has none of its own.`;

export const paramCaption: Record<ParamListName, string> = {
  extra_authorize: 'Extra parameters of the authorization request (prompt, acr_values, audience…)',
  extra_token: 'Extra parameters of the token requests',
};

export function stateTag(state: SecretHolderState): { text: string; tone: 'ok' | 'warn' } {
  if (state.own) return { text: 'entered', tone: 'ok' };
  if (state.inherited) return { text: "the project's", tone: 'ok' };
  return { text: 'not entered', tone: 'warn' };
}

export function secretPlaceholder(state: SecretHolderState): string {
  if (state.own) return 'entered; type to replace it';
  if (state.inherited) return "the project's is used; type to enter one of this setup's own";
  return 'not entered';
}

export function keyPlaceholder(state: SecretHolderState): string {
  return state.own ? 'entered; paste to replace it' : '-----BEGIN PRIVATE KEY----- …';
}
