import { describe, expect, it } from 'vitest';
import type { Param } from '../../workspace/records';
import { project, run, setup } from '../testing/fixtures';
import { configDiffers, mergeJsonConfig, runHolder, startingConfig, summaryRows } from './configure';

const plain = (name: string, value: string): Param => ({ name, value, source: null, secret: false, fill: null });

// A project, its setup and a run that started from them.
function started() {
  const theProject = project(
    { discovery_url: 'https://idp.test', config: { ...project().config, issuer: 'https://idp.test', token_endpoint: 'https://idp.test/token' } },
    { client_id: 'app', scope: 'openid', extra_token: [{ id: 'x1', name: 'audience', value: 'api' }] },
  );
  const theSetup = setup({ overrides: { ...setup().overrides, scope: 'openid email', extra_authorize: { disabled: [], added: [plain('prompt', 'login')] } } });
  const theRun = run({ discovery_url: 'https://idp.test', options: { pkce: true } }, startingConfig(theProject, theSetup));
  return { theProject, theSetup, theRun };
}

describe('the configure summary', () => {
  it('shows a dash for empty values, and the optional rows only when they apply', () => {
    const config = run({}, { issuer: 'https://idp', client_id: 'app', client_auth: 'client_secret_basic' }).config;
    expect(summaryRows(config, false).map((row) => `${row.name}=${row.value}`)).toEqual([
      'issuer=https://idp',
      'token_endpoint=—',
      'client_id=app',
      'scope=—',
      'client authentication=client_secret_basic',
    ]);
    const more = { ...config, extra_authorize: [plain('a', '1')], extra_token: [plain('b', '2'), plain('c', '3')], ignore_validation: true };
    expect(summaryRows(more, true).map((row) => row.name)).toEqual([
      'issuer',
      'token_endpoint',
      'client_id',
      'redirect_uri',
      'scope',
      'client authentication',
      'extra parameters',
      'validation',
    ]);
    expect(summaryRows(more, true).slice(-2).map((row) => row.value)).toEqual(['3', 'ignored']);
  });
});

describe('configDiffers', () => {
  it('holds not for a run equal to what the setup starts with', () => {
    const { theProject, theSetup, theRun } = started();
    expect(configDiffers(theRun, theProject, theSetup)).toBe(false);
  });

  it.each([
    ['a changed setting', (r: ReturnType<typeof started>) => (r.theRun.config.scope = 'openid')],
    ['a parameter with a source', (r: ReturnType<typeof started>) => (r.theRun.config.extra_token[0]!.source = { what: 'code', step: 2 })],
    ['a parameter marked secret', (r: ReturnType<typeof started>) => (r.theRun.config.extra_authorize[0]!.secret = true)],
    ['a parameter with a fill', (r: ReturnType<typeof started>) => (r.theRun.config.extra_token[0]!.fill = 'client_secret')],
    ['parameters in another order', (r: ReturnType<typeof started>) => r.theRun.config.extra_token.push(plain('resource', 'x'))],
    ['ignored validation', (r: ReturnType<typeof started>) => (r.theRun.config.ignore_validation = true)],
    ['another discovery address', (r: ReturnType<typeof started>) => (r.theRun.discovery_url = 'https://other')],
    ['another PKCE option', (r: ReturnType<typeof started>) => (r.theRun.options.pkce = false)],
    ['an endpoint changed in the project', (r: ReturnType<typeof started>) => (r.theProject.config.token_endpoint = 'https://idp.test/t2')],
    ['the setup overriding PKCE', (r: ReturnType<typeof started>) => (r.theSetup.overrides.pkce = false)],
  ])('holds for %s', (_, change) => {
    const records = started();
    change(records);
    expect(configDiffers(records.theRun, records.theProject, records.theSetup)).toBe(true);
  });
});

describe('the JSON form', () => {
  const config = run({}, { client_id: 'app', scope: 'openid' }).config;
  it.each([
    ['[]', 'The config must be a JSON object.'],
    ['null', 'The config must be a JSON object.'],
    ['"text"', 'The config must be a JSON object.'],
    ['12', 'The config must be a JSON object.'],
    ['true', 'The config must be a JSON object.'],
  ])('refuses %s', (text, error) => {
    expect(mergeJsonConfig(text, config)).toEqual({ error });
  });

  it('names the reader\'s fault for text that is not JSON', () => {
    const result = mergeJsonConfig('{"scope":', config);
    expect('error' in result && result.error.startsWith('The config is not valid JSON: ')).toBe(true);
  });

  it('takes known keys as given, drops unknown ones, and keeps what is missing', () => {
    const result = mergeJsonConfig('{"scope":"email","client_auth":42,"surprise":1,"__proto__":{"x":1}}', config);
    expect(result).toEqual({ config: { ...config, scope: 'email', client_auth: 42 } });
    expect(config.scope).toBe('openid');
  });
});

describe('the run\'s settings form', () => {
  it.each([
    ['the setup holds one', true, false, { holder: { kind: 'setup', id: 's1' }, own: true, inherited: false }],
    ['only the project holds one', false, true, { holder: { kind: 'project', id: 'p1' }, own: true, inherited: false }],
    ['neither holds one', false, false, { holder: { kind: 'project', id: 'p1' }, own: false, inherited: false }],
  ])('a secret goes where %s', (_, setupHas, projectHas, state) => {
    expect(runHolder(project({ has_client_secret: projectHas }), setup({ has_client_secret: setupHas }), 'has_client_secret')).toEqual(state);
  });
});
