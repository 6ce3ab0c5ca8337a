import { describe, expect, it } from 'vitest';
import type { Check } from '../../workspace/records';
import { readJson, writeJson } from '../json';
import { claimDate, decodeJwt, readToken, relativeTime, tokenView, viewAt } from './tokens';

const utc = { locale: 'en-GB', timeZone: 'UTC' };
const b64 = (text: string) => Buffer.from(text, 'utf8').toString('base64url');
const rawB64 = (bytes: number[]) => Buffer.from(bytes).toString('base64url');
const jwt = (header: string, claims: string) => `${b64(header)}.${b64(claims)}.sig`;

describe('decodeJwt', () => {
  it('reads the header and claims, keeping numbers and member order as sent', () => {
    const decoded = decodeJwt(jwt('{"alg":"RS256","kid":"k1"}', '{"sub":"<b>x</b>","n":9007199254740993,"2":1}'));
    expect(decoded && writeJson(decoded.header)).toBe('{"alg":"RS256","kid":"k1"}');
    expect(decoded && writeJson(decoded.claims)).toBe('{"sub":"<b>x</b>","n":9007199254740993,"2":1}');
  });

  const header = b64('{"alg":"none"}');
  const padded = Buffer.from('{"a":1}').toString('base64');
  it.each([
    ['two parts', `${header}.${b64('{}')}`],
    ['four parts', `${header}.${b64('{}')}.s.t`],
    ['an empty claims part', `${header}..sig`],
    ['claims that are no JSON', `${header}.${b64('not json')}.sig`],
    ['claims that are no object', `${header}.${b64('[1]')}.sig`],
    ['a header that is no object', `${b64('"x"')}.${b64('{}')}.sig`],
    ['bytes that are not UTF-8', `${header}.${rawB64([0x7b, 0x22, 0x61, 0x22, 0x3a, 0x22, 0xff, 0x22, 0x7d])}.sig`],
    ['an overlong encoding', `${header}.${rawB64([0x7b, 0x22, 0x61, 0x22, 0x3a, 0x22, 0xc0, 0xaf, 0x22, 0x7d])}.sig`],
    ['a byte-order mark', `${header}.${rawB64([0xef, 0xbb, 0xbf, 0x7b, 0x7d])}.sig`],
    ['the standard alphabet', `${header}.${Buffer.from('{"a":"??>"}').toString('base64')}.sig`],
    ['white space inside', `${header}.${b64('{"a":1}').slice(0, 4)} ${b64('{"a":1}').slice(4)}.sig`],
    ['a part of one character too many', `${header}.${b64('{}')}A.sig`],
    ['wrong padding', `${header}.${b64('{"a":1}')}=.sig`],
  ])('gives null for %s', (_, token) => {
    expect(decodeJwt(token)).toBeNull();
  });

  it('takes the padding whether given or not', () => {
    expect(padded.endsWith('=')).toBe(true);
    expect(decodeJwt(`${header}.${padded}.sig`)).not.toBeNull();
    expect(decodeJwt(`${header}.${padded.replace(/=+$/, '')}.sig`)).not.toBeNull();
  });
});

describe('relativeTime', () => {
  const now = 1_700_000_000_000;
  const at = (seconds: number) => relativeTime(now / 1000 + seconds, now);
  it.each([
    [59, 'in 59 s'],
    [60, 'in 1 min 0 s'],
    [3599, 'in 59 min 59 s'],
    [3600, 'in 1 h 0 min'],
    [172799, 'in 47 h 59 min'],
    [172800, 'in 2 days'],
    [-90, '1 min 30 s ago'],
    [0, 'in 0 s'],
    [-0.5, 'in 0 s'],
    [-0.6, '1 s ago'],
    [0.5, 'in 1 s'],
    [-3 * 86400, '3 days ago'],
  ])('%s s gives %s', (seconds, text) => {
    expect(at(seconds)).toBe(text);
  });
});

describe('the token panel', () => {
  const now = 1_700_000_000_000;
  const nowS = now / 1000;
  const checks: Check[] = [
    { name: 'ID token signature', status: 'pass', detail: '' },
    { name: 'iss is the issuer', status: 'pass', detail: '' },
    { name: 'aud contains the client', status: 'warn', detail: 'also others' },
    { name: 'nonce matches', status: 'fail', detail: 'differs' },
  ];
  const idToken = jwt(
    '{"alg":"RS256","typ":"JWT"}',
    `{"iss":"https://idp","aud":["c"],"exp":${nowS + 59},"iat":${nowS - 90},"nonce":"n","big":9007199254740993,"updated_at":9007199254740993}`,
  );

  it('tags a decoded JWT with its algorithm, signature and expiry, and marks checked claims', () => {
    const view = tokenView(idToken, checks, null, now, utc);
    expect(view.tags).toEqual([
      { text: 'JWT, RS256', tone: '' },
      { text: 'signature valid', tone: 'ok', testid: 'token-signature' },
      { text: 'expires in 59 s', tone: '', testid: 'token-expiry' },
    ]);
    expect(view.signatureFailure).toBeNull();
    expect(view.headerRows).toEqual([
      ['alg', 'RS256'],
      ['typ', 'JWT'],
    ]);
    expect(view.claimRows.map((row) => [row.name, row.value, row.check?.text ?? null])).toEqual([
      ['iss', 'https://idp', 'checked'],
      ['aud', '["c"]', 'warning'],
      ['exp', String(nowS + 59), null],
      ['iat', String(nowS - 90), null],
      ['nonce', 'n', 'check failed'],
      ['big', '9007199254740993', null],
      ['updated_at', '9007199254740993', null],
    ]);
    expect(view.claimRows[2]!.when).toBe(`${claimDate(nowS + 59, utc)}, in 59 s`);
    expect(view.claimRows[3]!.when).toBe(`${claimDate(nowS - 90, utc)}, 1 min 30 s ago`);
    expect(view.claimRows[6]!.when).toBeNull();
  });

  it('marks an expired token and a signature that was not verified', () => {
    const view = tokenView(
      jwt('{"alg":"HS256"}', `{"exp":${nowS - 90}}`),
      [{ name: 'ID token signature', status: 'fail', detail: 'no key "k9" in the key set' }],
      null,
      now,
    );
    expect(view.tags.slice(1)).toEqual([
      { text: 'signature not verified', tone: 'bad', testid: 'token-signature' },
      { text: 'expired 1 min 30 s ago', tone: 'bad', testid: 'token-expiry' },
    ]);
    expect(view.signatureFailure).toBe('no key "k9" in the key set');
  });

  it.each([
    ['a token not kept, with the claims kept', '•••', '{"sub":"u1","exp":5}', ['JWT', 'expired 19675 days ago'], true],
    ['a token not kept, without kept claims', '•••', null, ['not kept on disk'], false],
    ['a token not kept, with kept claims that are no object', '•••', '[1]', ['not kept on disk'], false],
    ['an opaque token', 'abc.def', null, ['opaque: nothing to decode'], false],
    ['an opaque token ignores kept claims', 'opaque', '{"sub":"u1"}', ['opaque: nothing to decode'], false],
  ])('%s', (_, token, kept, tags, hasClaims) => {
    const view = tokenView(token, undefined, kept === null ? null : readJson(kept), now);
    expect(view.tags.map((tag) => tag.text)).toEqual(tags);
    expect(view.claims !== null).toBe(hasClaims);
    expect(view.decoded).toBeNull();
  });

  it('gives an expiry only for a whole number of seconds', () => {
    const tags = (exp: string) => tokenView(jwt('{}', `{"exp":${exp}}`), undefined, null, now).tags.map((tag) => tag.text);
    expect(tags('"soon"')).toEqual(['JWT']);
    expect(tags('1e400')).toEqual(['JWT']);
    expect(tags(String(nowS + 3600))).toEqual(['JWT', 'expires in 1 h 0 min']);
  });

  it('counts only the distances again as time passes over one reading', () => {
    const reading = readToken(jwt('{"alg":"RS256"}', `{"exp":${nowS + 1},"iat":${nowS}}`), undefined, null, utc);
    const later = viewAt(reading, now + 2000);
    expect(later.tags.map((tag) => tag.text)).toEqual(['JWT, RS256', 'expired 1 s ago']);
    expect(later.claimRows.map((row) => row.when)).toEqual(['14 Nov, 22:13:21, 1 s ago', '14 Nov, 22:13:20, 2 s ago']);
    expect(viewAt(reading, now)).toEqual(tokenView(jwt('{"alg":"RS256"}', `{"exp":${nowS + 1},"iat":${nowS}}`), undefined, null, now, utc));
  });
});
