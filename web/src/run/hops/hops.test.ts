import { describe, expect, it } from 'vitest';
import { cookie, hop } from '../testing/fixtures';
import {
  cookieMarks,
  cookieNames,
  cookieNote,
  cookieRows,
  cookiesCaption,
  cutUrl,
  hopHeading,
  isMainHop,
  queryPairs,
  statusIsBad,
  subresourceToggleText,
  timeOfDay,
} from './hops';

const utc = { locale: 'en-GB', timeZone: 'UTC' };

describe('main hops and subresources', () => {
  it.each([
    ['a back-channel hop of any kind', { lane: 'back', kind: 'token' }, true],
    ['a page load', { kind: 'Document' }, true],
    ['a caught request of any kind', { kind: 'Other', caught: true }, true],
    ['a script', { kind: 'Script' }, false],
    ['a kind that only looks like a document', { kind: 'document' }, false],
  ] as const)('%s', (_, fields, main) => {
    expect(isMainHop(hop(fields))).toBe(main);
  });

  it.each([
    [false, 1, 'Show 1 subresource (scripts, styles, fonts, images)'],
    [false, 2, 'Show 2 subresources (scripts, styles, fonts, images)'],
    [true, 2, 'Hide 2 subresources (scripts, styles, fonts, images)'],
  ])('toggle text unfolded=%s count=%i', (unfolded, count, text) => {
    expect(subresourceToggleText(unfolded, count)).toBe(text);
  });
});

describe('addresses', () => {
  it.each([
    ['form decoding', 'https://a.test/p?x=a+b&y=%C3%A9%26&x=2', [['x', 'a b'], ['y', 'é&'], ['x', '2']]],
    ['no query', 'https://a.test/p', []],
    ['not an absolute URL', '/p?x=1', []],
    ['nothing', '', []],
  ])('query pairs: %s', (_, url, pairs) => {
    expect(queryPairs(url)).toEqual(pairs);
  });

  const query = (length: number) => 'q'.repeat(length);
  it.each([
    ['a query of 60 stays whole', `https://a.test/p?${query(60)}`, `https://a.test/p?${query(60)}`],
    ['a query of 61 is cut after 60', `https://a.test/p?${query(61)}`, `https://a.test/p?${query(60)}…`],
    ['the query counts from the first "?"', `https://a.test/p?${query(59)}?x`, `https://a.test/p?${query(59)}?…`],
    ['no query', 'https://a.test/p', 'https://a.test/p'],
  ])('cut: %s', (_, url, shown) => {
    expect(cutUrl(url)).toBe(shown);
  });

  it.each([
    [399, null, false],
    [400, null, true],
    [null, null, false],
    [null, 'net::ERR_FAILED', true],
    [200, 'net::ERR_ABORTED', true],
  ])('status %s with error %s is bad: %s', (status, error, bad) => {
    expect(statusIsBad({ status, error })).toBe(bad);
  });
});

describe('cookies', () => {
  it.each([
    ['blocked reasons win', cookie('a', { attributes: ['Secure'], blocked: ['SameSiteLax', 'Secure'] }), '[SameSiteLax, Secure]'],
    ['attributes', cookie('a', { attributes: ['HttpOnly', 'SameSite=Lax'] }), '(HttpOnly, SameSite=Lax)'],
    ['nothing', cookie('a'), ''],
  ])('note: %s', (_, given, note) => {
    expect(cookieNote(given)).toBe(note);
  });

  it.each([
    [['A'], 'A'],
    [['A', 'B'], 'A, B'],
    [['A', 'B', 'C'], 'A, B +1'],
    [['A', 'B', 'C', 'D'], 'A, B +2'],
  ])('names %j', (names, text) => {
    expect(cookieNames(names.map((name) => cookie(name)))).toBe(text);
  });

  it('marks sets, sends and blocks in this order, blocked ones not sent first', () => {
    const marks = cookieMarks(
      hop({
        cookies_sent: [cookie('s1')],
        cookies_set: [cookie('sid', { attributes: ['HttpOnly'] }), cookie('x')],
        cookies_not_sent: [cookie('n1', { blocked: ['SameSiteStrict'] })],
        cookies_refused: [cookie('r1', { blocked: ['InvalidDomain'] })],
      }),
    );
    expect(marks).toEqual([
      { text: 'sets 2: sid, x', tone: 'ok', testid: 'cookies-set', title: 'sid (HttpOnly)\nx' },
      { text: 'sends 1', tone: '', testid: 'cookies-sent', title: 's1' },
      { text: 'blocked 2: n1, r1', tone: 'bad', testid: 'cookies-blocked', title: 'n1 [SameSiteStrict]\nr1 [InvalidDomain]' },
    ]);
    expect(cookieMarks(hop())).toEqual([]);
  });

  const valued = hop({
    cookies_set: [cookie('sid', { value: 'abc', attributes: ['Secure'] })],
    cookies_sent: [cookie('s', { value: 'def' })],
    cookies_not_sent: [cookie('n', { value: 'ghi', blocked: ['SameSiteLax'] })],
    cookies_refused: [cookie('r', { blocked: ['Bad'] })],
  });

  it('lists set, sent, not sent and refused cookies, with values only while kept', () => {
    const rows = (keep: boolean) => cookieRows(valued, keep).map((row) => [row.tag, row.cookie.name, row.value, row.note]);
    expect(rows(true)).toEqual([
      ['set', 'sid', 'abc', '(Secure)'],
      ['sent', 's', 'def', ''],
      ['not sent', 'n', null, '[SameSiteLax]'],
      ['refused', 'r', null, '[Bad]'],
    ]);
    expect(rows(false).map((row) => row[2])).toEqual([null, null, null, null]);
  });

  it.each([
    [
      'values not kept',
      false,
      valued,
      ': names and attributes. Values are taken only while "Allow showing cookie values" is ticked: tick it, then do the browser step.',
    ],
    ['kept, and the hop has values', true, valued, ''],
    [
      'kept, but the hop was made before',
      true,
      hop({ cookies_set: [cookie('sid')], cookies_not_sent: [cookie('n', { value: 'x' })] }),
      ": this request's values were not taken: the box was not ticked when the browser made it.",
    ],
  ])('caption: %s', (_, keep, given, caption) => {
    expect(cookiesCaption(given, keep)).toBe(caption);
  });
});

describe('the heading of a hop', () => {
  const at = Date.UTC(2024, 4, 6, 7, 8, 9, 42);
  it.each([
    ['a browser hop alone', hop(), undefined, 'The browser'],
    ['a back hop in a step, with time and duration', hop({ lane: 'back', at, ms: 120 }), 3, 'Quorvelle, in step 3 (Sign in), at 07:08:09.042, 120 ms'],
    ['zero milliseconds still shows', hop({ ms: 0 }), undefined, 'The browser, 0 ms'],
  ])('%s', (_, given, step, text) => {
    expect(hopHeading(given, 'Quorvelle', step, step ? 'Sign in' : undefined, utc)).toBe(text);
  });

  it('time of day follows the zone', () => {
    expect(timeOfDay(Date.UTC(2024, 0, 1, 23, 59, 59, 5), { timeZone: 'Asia/Tokyo' })).toBe('08:59:59.005');
    expect(timeOfDay(Date.UTC(2024, 0, 1, 0, 0, 0, 0), utc)).toBe('00:00:00.000');
  });
});
