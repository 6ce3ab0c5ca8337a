import { describe, expect, it } from 'vitest';
import type { ClientSettings, WorkflowInfo } from '../workspace/records';
import { catalogue, inheritingOverrides } from '../workspace/testing/catalogue';
import {
  effectiveClient,
  formValues,
  offeredMethods,
  runSettingGroups,
  settingGroups,
  setupProblems,
  workflowSettingGroups,
} from './rules';

const settings: ClientSettings = {
  client_id: 'web',
  redirect_uri: 'https://app.example/cb',
  post_logout_redirect_uri: '',
  scope: 'openid',
  client_auth: 'client_secret_post',
  pkce: true,
  extra_authorize: [
    { id: 'a1', name: 'prompt', value: 'login' },
    { id: 'a2', name: 'acr_values', value: 'gold' },
  ],
  extra_token: [{ id: 't1', name: 'audience', value: 'api' }],
  assertion_header: '{"alg":"RS256"}',
  assertion_claims: '',
};

const inheritAll = inheritingOverrides();

const plain = (name: string, value: string) => ({ name, value, source: null, secret: false, fill: null });

describe('effectiveClient', () => {
  it('with nothing overridden gives the project, its lists rebuilt as plain params', () => {
    expect(effectiveClient(settings, inheritAll)).toEqual({
      client: {
        client_id: 'web',
        redirect_uri: 'https://app.example/cb',
        post_logout_redirect_uri: '',
        scope: 'openid',
        client_auth: 'client_secret_post',
        extra_authorize: [plain('prompt', 'login'), plain('acr_values', 'gold')],
        extra_token: [plain('audience', 'api')],
        assertion_header: '{"alg":"RS256"}',
        assertion_claims: '',
      },
      options: { pkce: true },
    });
  });

  it('an override wins even empty or false; lists drop disabled ids and end with the added rows', () => {
    const { client, options } = effectiveClient(settings, {
      ...inheritAll,
      client_id: '',
      client_auth: 'none',
      pkce: false,
      extra_authorize: {
        disabled: ['a1', 'gone'],
        added: [{ name: 'max_age', value: '0', source: { what: 'code', step: 2 }, secret: true, fill: 'client_secret' }],
      },
      extra_token: { disabled: ['gone'], added: [] },
    });
    expect(client.client_id).toBe('');
    expect(client.client_auth).toBe('none');
    expect(options.pkce).toBe(false);
    expect(client.extra_authorize).toEqual([plain('acr_values', 'gold'), plain('max_age', '0')]);
    expect(client.extra_token).toEqual([plain('audience', 'api')]);
  });

  it('formValues takes the eight values from the client and the options', () => {
    const { client, options } = effectiveClient(settings, inheritAll);
    expect(formValues(client, { pkce: !options.pkce })).toEqual({
      client_id: 'web',
      redirect_uri: 'https://app.example/cb',
      post_logout_redirect_uri: '',
      scope: 'openid',
      client_auth: 'client_secret_post',
      assertion_header: '{"alg":"RS256"}',
      assertion_claims: '',
      pkce: false,
    });
  });
});

const workflow = (id: WorkflowInfo['id'], settingNames: WorkflowInfo['settings']): WorkflowInfo => ({
  id,
  label: id,
  note: id,
  steps: [],
  settings: settingNames,
  auth_methods: [],
  required: [],
});

describe('setting groups', () => {
  it('of the program\'s catalogue: shared, code only, assertion only', () => {
    expect(settingGroups(catalogue)).toEqual([
      {
        workflows: ['authorization_code', 'jwt_bearer', 'client_credentials'],
        settings: ['client_id', 'scope', 'client_auth', 'extra_token'],
      },
      { workflows: ['authorization_code'], settings: ['redirect_uri', 'post_logout_redirect_uri', 'pkce', 'extra_authorize'] },
      { workflows: ['jwt_bearer'], settings: ['assertion'] },
    ]);
  });

  it.each([
    ['an empty list', [], []],
    [
      'two workflows with the same settings share one group',
      [workflow('jwt_bearer', ['scope', 'client_id']), workflow('client_credentials', ['client_id', 'scope'])],
      [{ workflows: ['jwt_bearer', 'client_credentials'], settings: ['scope', 'client_id'] }],
    ],
  ])('of %s', (_, workflows, groups) => {
    expect(settingGroups(workflows as WorkflowInfo[])).toEqual(groups);
  });

  it.each([
    ['authorization_code', [0, 1]],
    ['jwt_bearer', [0, 2]],
    ['client_credentials', [0]],
    ['no_such_workflow', []],
  ])('for a %s setup', (id, indexes) => {
    const all = settingGroups(catalogue);
    const own = catalogue.find((entry) => entry.id === id)?.settings ?? [];
    const expected = indexes.map((index) => ({
      workflows: all[index]!.workflows,
      settings: all[index]!.settings.filter((setting) => own.includes(setting)),
    }));
    expect(workflowSettingGroups(catalogue, id)).toEqual(expected);
  });

  it('a run\'s groups have no PKCE, and a group left empty goes', () => {
    const onlyPkce = [workflow('authorization_code', ['client_id', 'pkce']), workflow('jwt_bearer', ['client_id'])];
    expect(runSettingGroups(onlyPkce, 'authorization_code')).toEqual([
      { workflows: ['authorization_code', 'jwt_bearer'], settings: ['client_id'] },
    ]);
    expect(runSettingGroups(catalogue, 'authorization_code')[1]!.settings).toEqual([
      'redirect_uri',
      'post_logout_redirect_uri',
      'extra_authorize',
    ]);
  });
});

describe('offeredMethods', () => {
  it.each([
    [true, 'authorization_code', ['none', 'client_secret_basic', 'client_secret_post', 'private_key_jwt']],
    [false, 'authorization_code', catalogue[0]!.auth_methods],
    [true, 'client_credentials', ['none', 'client_secret_basic', 'client_secret_post', 'private_key_jwt']],
    [false, 'client_credentials', ['client_secret_post', 'client_secret_basic', 'private_key_jwt']],
    [false, 'missing', []],
  ])('ignoring validation %s, %s offers %j', (ignoring, id, methods) => {
    expect(offeredMethods(ignoring, catalogue.find((entry) => entry.id === id))).toEqual(methods);
  });
});

describe('setupProblems', () => {
  const code = catalogue[0]!;
  const credentials = catalogue[2]!;
  const filled = {
    authorization_endpoint: 'https://idp/authorize',
    token_endpoint: 'https://idp/token',
    client_id: 'web',
    redirect_uri: 'https://app/cb',
    client_auth: 'none',
  };

  it.each([
    ['nothing wrong', code, filled, []],
    [
      'blanks count as empty, missing and null too, in the required order',
      code,
      { ...filled, token_endpoint: ' \t ', client_id: null, redirect_uri: undefined, authorization_endpoint: '' },
      ['authorization_endpoint is empty', 'token_endpoint is empty', 'client_id is empty', 'redirect_uri is empty'],
    ],
    [
      'the method problem comes last',
      credentials,
      { token_endpoint: '', client_id: 'm2m', client_auth: 'none' },
      ['token_endpoint is empty', 'client authentication "none" is not one this workflow allows'],
    ],
  ])('%s', (_, info, record, problems) => {
    expect(setupProblems(info, record)).toEqual(problems);
  });
});
