import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { StepStatus } from '../workspace/records';
import { catalogue } from '../workspace/testing/catalogue';
import { workflowCatalogue } from '../workspace/workflowCatalogue';
import { project, run, setup, step } from './testing/fixtures';
import { nextStep, runChips, stepView } from './runView';

beforeEach(() => {
  workflowCatalogue.value = catalogue;
});
afterEach(() => {
  workflowCatalogue.value = [];
});

const withStatuses = (...statuses: StepStatus[]) =>
  run({ steps: statuses.map((status, index) => step({ key: (['configure', 'authorize', 'token', 'refresh'] as const)[index]!, status })) });

describe('the next step', () => {
  it.each([
    [['ok', 'ok', 'ok'], null],
    [['ok', 'failed', 'pending'], 'authorize'],
    [['ok', 'ok', 'ok', 'pending'], 'refresh'],
    [['pending', 'ok'], 'configure'],
    [[], null],
  ] as const)('of %j is %s', (statuses, key) => {
    expect(nextStep(withStatuses(...statuses))).toBe(key);
  });
});

describe('the chips', () => {
  const texts = (...args: Parameters<typeof runChips>) => runChips(...args).map((chip) => `${chip.text}${chip.tone ? `:${chip.tone}` : ''}`);

  it.each([
    ['authorization code with PKCE and no secret', run(), project(), setup(), ['PKCE']],
    ['authorization code without PKCE', run({ options: { pkce: false } }), project(), setup(), ['no PKCE']],
    [
      'a secret held only by the project',
      run({}, { client_auth: 'client_secret_basic' }),
      project({ has_client_secret: true }),
      setup(),
      ['PKCE', 'secret entered:ok'],
    ],
    [
      'client credentials with client_secret_post',
      run({ workflow: 'client_credentials' }, { client_auth: 'client_secret_post' }),
      project(),
      setup(),
      ['secret not entered:warn'],
    ],
    ['JWT bearer with no client authentication', run({ workflow: 'jwt_bearer' }), project(), setup({ has_private_key: true }), ['key entered:ok']],
    ['private_key_jwt', run({}, { client_auth: 'private_key_jwt' }), project(), setup(), ['PKCE', 'key not entered:warn']],
  ])('%s', (_, theRun, theProject, theSetup, chips) => {
    expect(texts(theRun, theProject, theSetup)).toEqual(chips);
  });

  it('a workflow the catalogue lacks has no PKCE chip, and every step is a request step', () => {
    const unknown = run({ workflow: 'device_code' as never });
    expect(texts(unknown, project(), setup())).toEqual([]);
    expect(stepView(unknown, 'configure')).toBe('request');
  });
});

describe('step views', () => {
  it.each([
    ['authorization_code', 'configure', 'configure'],
    ['authorization_code', 'authorize', 'browser'],
    ['authorization_code', 'logout', 'browser'],
    ['authorization_code', 'token', 'request'],
    ['authorization_code', 'userinfo', 'request'],
    ['jwt_bearer', 'assertion', 'assertion'],
    ['client_credentials', 'token', 'request'],
    ['client_credentials', 'authorize', 'request'],
  ] as const)('%s %s shows as %s', (workflow, key, view) => {
    expect(stepView(run({ workflow }), key)).toBe(view);
  });
});
