import { expect, it } from 'vitest';
import { run } from '../testing/fixtures';
import { claimsPlaceholder } from './assertion';

it('the claims placeholder is the client speaking for itself to the token endpoint', () => {
  const config = run({}, { client_id: 'svc "a"', token_endpoint: 'https://idp.test/token' }).config;
  expect(claimsPlaceholder(config)).toBe('{\n  "iss": "svc \\"a\\"",\n  "sub": "svc \\"a\\"",\n  "aud": "https://idp.test/token"\n}');
});
