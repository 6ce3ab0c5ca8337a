import { describe, expect, it } from 'vitest';
import type { ClientOverrides, Project, Setup } from '../workspace/records';
import { inheritingOverrides } from '../workspace/testing/catalogue';
import {
  discoveryHint,
  holderStates,
  overriddenFields,
  overridesChange,
  problemLines,
  setupParamLists,
  type OverridesEvent,
} from './rules';

const overrides = (change: Partial<ClientOverrides> = {}): ClientOverrides => ({
  ...inheritingOverrides(),
  extra_authorize: { disabled: ['a1'], added: [] },
  ...change,
});

describe('project page', () => {
  it.each([
    [0, 'The issuer or the well-known URL. Fetching replaces every endpoint below with what the provider names.'],
    [6, 'The issuer or the well-known URL. Fetching replaces every endpoint below with what the provider names; 6 were discovered last time.'],
  ])('the hint with %d discovered', (count, hint) => {
    expect(discoveryHint(count)).toBe(hint);
  });
});

describe('setup page', () => {
  const project = {
    id: 'p1',
    has_client_secret: true,
    has_private_key: false,
    settings: {
      extra_authorize: [
        { id: 'a1', name: 'prompt', value: 'login' },
        { id: 'a2', name: 'acr_values', value: 'gold' },
      ],
      extra_token: [],
    },
  } as unknown as Project;
  const setup = { id: 's1', has_client_secret: false, has_private_key: true, overrides: overrides() } as Setup;

  it('inherited parameters are on unless disabled; holders are the setup, inheriting the project\'s', () => {
    const lists = setupParamLists(project, setup);
    expect(lists.extra_authorize.inherited?.map((entry) => [entry.name, entry.enabled])).toEqual([
      ['prompt', false],
      ['acr_values', true],
    ]);
    expect(lists.extra_token).toEqual({ inherited: [], own: [] });
    expect(holderStates(project, setup)).toEqual({
      secret: { holder: { kind: 'setup', id: 's1' }, own: false, inherited: true },
      privateKey: { holder: { kind: 'setup', id: 's1' }, own: true, inherited: false },
    });
    expect(holderStates(project).secret).toEqual({ holder: { kind: 'project', id: 'p1' }, own: true, inherited: false });
  });

  it('overridden names are the non-null ones, in the page\'s order; an empty text counts', () => {
    expect(overriddenFields(overrides({ pkce: false, scope: '', client_id: 'x' }))).toEqual(['client_id', 'scope', 'pkce']);
    expect(overriddenFields(overrides())).toEqual([]);
  });

  it('problems read ": let through" while validation is ignored', () => {
    expect(problemLines(['client_id is empty'], true)).toEqual(['client_id is empty: let through']);
    expect(problemLines(['client_id is empty'], false)).toEqual(['client_id is empty']);
  });
});

describe('overrides after a form event', () => {
  const apply = (draft: ClientOverrides, events: OverridesEvent[]) =>
    events.reduce((copy, event) => ({ ...copy, ...overridesChange(copy, event) }), draft);
  const row = { name: 'max_age', value: '0', source: null, secret: false, fill: null };

  it.each<[string, OverridesEvent[], Partial<ClientOverrides>]>([
    ['an empty text is a value', [{ kind: 'set', field: 'scope', value: '' }], { scope: '' }],
    ['a reset inherits again', [{ kind: 'set', field: 'pkce', value: false }, { kind: 'reset', field: 'pkce' }], { pkce: null }],
    [
      'added rows keep the disabled ids',
      [{ kind: 'params', list: 'extra_authorize', rows: [row] }],
      { extra_authorize: { disabled: ['a1'], added: [row] } },
    ],
    [
      'off and on again leaves the disabled ids as they were',
      [
        { kind: 'toggle', list: 'extra_authorize', id: 'a2', enabled: false },
        { kind: 'toggle', list: 'extra_authorize', id: 'a2', enabled: true },
      ],
      { extra_authorize: { disabled: ['a1'], added: [] } },
    ],
    [
      'two switched off in quick succession are both off',
      [
        { kind: 'toggle', list: 'extra_token', id: 't1', enabled: false },
        { kind: 'toggle', list: 'extra_token', id: 't2', enabled: false },
      ],
      { extra_token: { disabled: ['t1', 't2'], added: [] } },
    ],
    [
      'switching on takes the id out wherever it stands',
      [{ kind: 'toggle', list: 'extra_authorize', id: 'a1', enabled: true }],
      { extra_authorize: { disabled: [], added: [] } },
    ],
  ])('%s', (_, events, expected) => {
    expect(apply(overrides(), events)).toEqual(overrides(expected));
  });
});
