import { describe, expect, it } from 'vitest';
import type { Endpoints } from '../workspace/records';
import { endpointMarker, mergeEndpoints } from './endpoints';
import { nameLabel, removeLabel, valueLabel, withoutRow, withRow, withText } from './params';
import { keyPlaceholder, secretPlaceholder, stateTag } from './texts';

const endpoints = (issuer: string, token: string): Endpoints => ({
  issuer,
  authorization_endpoint: 'a',
  token_endpoint: token,
  userinfo_endpoint: 'u',
  jwks_uri: 'j',
  end_session_endpoint: 'e',
});

describe('endpoint fields', () => {
  it('take a new record only where its value changed, keeping the other typed texts', () => {
    const typed = { ...endpoints('typed issuer', 'typed token'), jwks_uri: 'typed jwks' };
    expect(mergeEndpoints(endpoints('i', 't'), endpoints('i2', 't'), typed)).toEqual({
      ...typed,
      issuer: 'i2',
    });
  });

  it.each([
    ['a value discovery never found has no marker', 'anything', {}, 'none'],
    ['the discovered value typed back', 'https://idp', { issuer: 'https://idp' }, 'discovered'],
    ['another value', 'https://idp/', { issuer: 'https://idp' }, 'edited'],
    ['an empty field against a found value', '', { issuer: 'https://idp' }, 'edited'],
  ])('%s', (_, text, discovered, marker) => {
    expect(endpointMarker(text, discovered, 'issuer')).toBe(marker);
  });
});

describe('parameter rows', () => {
  const rows = [
    { id: 'x1', name: 'prompt', value: 'login' },
    { id: 'x2', name: 'audience', value: 'api' },
  ];

  it('report whole new lists that keep every field of a row', () => {
    expect(withText(rows, 1, 'value', ' api2 ')).toEqual([rows[0], { id: 'x2', name: 'audience', value: ' api2 ' }]);
    expect(withoutRow(rows, 0)).toEqual([rows[1]]);
    expect(withoutRow([rows[0]!], 0)).toEqual([]);
    expect(withRow(rows, () => ({ id: '', name: '', value: '' }))).toEqual([...rows, { id: '', name: '', value: '' }]);
    expect(rows[1]!.value).toBe('api');
  });

  it.each([
    [nameLabel(0), 'Name of parameter 1'],
    [valueLabel('prompt'), 'Value of prompt'],
    [valueLabel(''), 'Value of the new parameter'],
    [removeLabel('prompt'), 'Remove prompt'],
    [removeLabel(''), 'Remove this parameter'],
  ])('label %s', (label, expected) => {
    expect(label).toBe(expected);
  });
});

describe('secret and key states', () => {
  const holder = { kind: 'setup' as const, id: 's1' };
  it.each([
    [true, false, 'entered', 'ok', 'entered; type to replace it', 'entered; paste to replace it'],
    [true, true, 'entered', 'ok', 'entered; type to replace it', 'entered; paste to replace it'],
    [false, true, "the project's", 'ok', "the project's is used; type to enter one of this setup's own", '-----BEGIN PRIVATE KEY----- …'],
    [false, false, 'not entered', 'warn', 'not entered', '-----BEGIN PRIVATE KEY----- …'],
  ])('own %s, inherited %s', (own, inherited, text, tone, secret, key) => {
    const state = { holder, own, inherited };
    expect(stateTag(state)).toEqual({ text, tone });
    expect(secretPlaceholder(state)).toBe(secret);
    expect(keyPlaceholder(state)).toBe(key);
  });
});
