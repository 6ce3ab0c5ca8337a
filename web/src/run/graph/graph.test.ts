import { describe, expect, it } from 'vitest';
import type { Hop } from '../../workspace/records';
import { hop, run, step } from '../testing/fixtures';
import {
  arrowRules,
  graphLanes,
  graphRows,
  hopFacts,
  hopArrow,
  hopsInOrder,
  hostOf,
  isClientHop,
  issuerPath,
  laneKey,
  laneTitle,
  lifelines,
  rowGeometry,
  shortPath,
  statusPill,
  type OrderedHop,
} from './graph';

const ordered = (hops: Hop[]): OrderedHop[] => hops.map((each, position) => ({ hop: each, step: 1, stepTitle: 'S', position }));
const lanesOf = (hops: Hop[], client = 'app.test', provider = 'idp.test') =>
  graphLanes(ordered(hops), client, provider, 'Quorvelle');
const front = (url: string, fields: Partial<Hop> = {}) => hop({ url, ...fields });

describe('hosts', () => {
  it.each([
    ['https://idp.test/a?b', 'idp.test'],
    ['https://idp.test:443/a', 'idp.test'],
    ['http://127.0.0.1:8080/cb', '127.0.0.1:8080'],
    ['HTTPS://IDP.Test/', 'idp.test'],
    ['/relative', ''],
    ['mailto:a@b', ''],
    ['', ''],
  ])('%s has host %j', (url, host) => {
    expect(hostOf(url)).toBe(host);
  });

  it.each([
    ['accounts.google.com', 'google'],
    ['login.example.co:8443', 'example'],
    ['localhost:3000', 'localhost'],
    ['127.0.0.1:9000', '127.0.0.1'],
    ['[::1]:9000', '[::1]'],
  ])('lane title of %s is %s', (host, title) => {
    expect(laneTitle(host)).toBe(title);
  });

  it.each([
    ['a browser hop to the client host', front('https://app.test/cb'), 'app.test', true],
    ['a caught hop without a redirect URI', front('https://x.test/cb', { caught: true }), '', true],
    ['a browser hop elsewhere', front('https://idp.test/'), 'app.test', false],
    ['no client host', front('https://app.test/cb'), '', false],
    ['a back hop to the client host', hop({ lane: 'back', url: 'https://app.test/x' }), 'app.test', false],
  ])('%s', (_, given, client, expected) => {
    expect(isClientHop(given, client)).toBe(expected);
  });
});

describe('hops in order', () => {
  it('sorts by time, then by step, then by recorded position', () => {
    const late = hop({ at: 30, url: 'late' });
    const sameA = hop({ at: 10, url: 'a' });
    const sameB = hop({ at: 10, url: 'b' });
    const earlier = hop({ at: 10, url: 'step1' });
    const theRun = run({ steps: [step({ title: 'one', hops: [late, earlier] }), step({ title: 'two', hops: [sameA, sameB] })] });
    expect(hopsInOrder(theRun).map((entry) => [entry.hop.url, entry.step, entry.stepTitle, entry.position])).toEqual([
      ['step1', 1, 'one', 1],
      ['a', 2, 'two', 0],
      ['b', 2, 'two', 1],
      ['late', 1, 'one', 0],
    ]);
  });
});

describe('lanes', () => {
  const titles = (hops: Hop[], client?: string, provider?: string) =>
    lanesOf(hops, client, provider).map((lane) => [lane.title, lane.caption, laneKey(lane)]);

  it('has the four lanes for a run that reaches only the provider', () => {
    expect(titles([front('https://idp.test/auth'), hop({ lane: 'back', url: 'https://idp.test/token' })])).toEqual([
      ['Client app', 'app.test', 'client'],
      ['Browser', '', 'browser'],
      ['Provider', 'idp.test', 'idp.test'],
      ['Quorvelle', '', 'quorvelle'],
    ]);
  });

  it('keeps an empty provider host without a caption, and names a missing redirect URI', () => {
    expect(titles([], '', '')).toEqual([
      ['Client app', 'no redirect URI', 'client'],
      ['Browser', '', 'browser'],
      ['Provider', '', ''],
      ['Quorvelle', '', 'quorvelle'],
    ]);
  });

  it('gives three hosts a lane each', () => {
    const hops = [front('https://idp.test/'), front('https://accounts.upstream.test/'), front('https://cdn.assets.test/')];
    expect(titles(hops).map((row) => row[0])).toEqual(['Client app', 'Browser', 'Provider', 'upstream', 'assets', 'Quorvelle']);
  });

  it('folds a fourth host and beyond into one lane, whose hops carry their host', () => {
    const hops = [front('https://a.one.test/'), front('https://b.two.test/'), front('https://c.three.test/')];
    const lanes = lanesOf(hops);
    expect(lanes.map((lane) => [lane.title, lane.caption])).toEqual([
      ['Client app', 'app.test'],
      ['Browser', ''],
      ['Provider', 'idp.test'],
      ['one', 'a.one.test'],
      ['Other hosts', '2 more'],
      ['Quorvelle', ''],
    ]);
    expect(hopArrow(hops[1]!, lanes, 'app.test').to).toBe(4);
    expect(hopArrow(hops[2]!, lanes, 'app.test').to).toBe(4);
  });
});

describe('arrows', () => {
  const hops = [front('https://idp.test/'), front('https://up.one.test/'), front('https://x.two.test/')];
  const lanes = lanesOf(hops);
  it.each([
    ['a browser hop to the provider', front('https://idp.test/a'), { from: 1, to: 2, dotted: 0 }],
    ['a caught hop to the client', front('https://app.test/cb', { caught: true }), { from: 1, to: 0, dotted: 0 }],
    ['a browser hop to the first upstream lane', front('https://up.one.test/x'), { from: 1, to: 3, dotted: 50 }],
    ['a browser hop to the lane after it', front('https://x.two.test/x'), { from: 1, to: 4, dotted: 66.67 }],
    ['a back hop to an upstream lane', hop({ lane: 'back', url: 'https://up.one.test/' }), { from: 5, to: 3, dotted: 0 }],
    ['an address that does not parse', front('::nonsense'), { from: 1, to: 2, dotted: 0 }],
  ])('%s', (_, given, arrow) => {
    expect(hopArrow(given, lanes, 'app.test')).toEqual(arrow);
  });

  it.each([
    [{ from: 1, to: 2, dotted: 0 }, { gridColumn: '2 / 4', inset: '25%', right: true }],
    [{ from: 5, to: 2, dotted: 0 }, { gridColumn: '3 / 7', inset: '12.5%', right: false }],
    [{ from: 1, to: 3, dotted: 50 }, { gridColumn: '2 / 5', inset: '16.6667%', right: true }],
  ])('geometry of %j', (arrow, geometry) => {
    expect(rowGeometry(arrow)).toEqual(geometry);
  });

  it.each([
    [{ from: 1, to: 2, dotted: 0 }, 'arrow-span-1-2 grid-column: 2 / 4', ['line-inset-2 margin-left: 25%; margin-right: 25%']],
    [{ from: 5, to: 2, dotted: 0 }, 'arrow-span-2-5 grid-column: 3 / 7', ['line-inset-4 margin-left: 12.5%; margin-right: 12.5%']],
    [
      { from: 1, to: 4, dotted: 66.67 },
      'arrow-span-1-4 grid-column: 2 / 6',
      ['line-inset-4 margin-left: 12.5%; margin-right: 12.5%', 'line-through-6667 --through: 66.67%'],
    ],
  ])('rules shared by the rows drawn as %j', (arrow, cell, line) => {
    const rules = arrowRules(arrow);
    const text = (rule: { name: string; declarations: string }) => `${rule.name} ${rule.declarations}`;
    expect([text(rules.cell), rules.line.map(text)]).toEqual([cell, line]);
  });

  it('places one lifeline at the centre of each lane', () => {
    expect(lifelines(4).backgroundPosition).toBe('12.5% 0, 37.5% 0, 62.5% 0, 87.5% 0');
    expect(lifelines(3).backgroundImage.split('linear-gradient').length - 1).toBe(3);
  });
});

describe('labels and pills', () => {
  it.each([
    ['below an issuer path of two segments, with a query', 'https://idp.test/realms/main/protocol/auth?x=1', '/realms/main', '…/protocol/auth?…'],
    ['an issuer without a path', 'https://idp.test/realms/main/auth', '', '/realms/main/auth'],
    ['a path outside the issuer path', 'https://idp.test/other', '/realms/main', '/other'],
    ['a text that is no URL', 'not a url?x', '/realms', 'not a url?x'],
  ])('short path %s', (_, url, path, label) => {
    expect(shortPath(url, path)).toBe(label);
  });

  it.each([
    ['https://idp.test/realms/main/', '/realms/main'],
    ['https://idp.test', ''],
    ['not a url', ''],
  ])('issuer %s has path %j', (issuer, path) => {
    expect(issuerPath(issuer)).toBe(path);
  });

  it.each([
    [hop({ status: 302, ms: 15 }), '302, 15 ms'],
    [hop({ status: null, error: 'net::ERR_ABORTED' }), 'failed'],
    [hop({ status: null, ms: 3 }), '…, 3 ms'],
  ])('pill %#', (given, text) => {
    expect(statusPill(given)).toBe(text);
  });
});

describe('rows', () => {
  const client = 'app.test';
  const facts = (hops: Hop[], path = '') => ordered(hops).map((entry) => hopFacts(entry, client, path));

  it('reads each hop as the separate rules do', () => {
    const hops = [
      front('https://idp.test/realms/a/auth?x', { status: 302, ms: 4 }),
      front('https://app.test/cb?code=1', { caught: true }),
      hop({ lane: 'back', url: 'https://app.test/token', status: 500 }),
      front('::nonsense', { status: null, error: 'net::ERR_FAILED' }),
    ];
    expect(facts(hops, '/realms/a')).toEqual(
      hops.map((each, position) => {
        const isClient = isClientHop(each, client);
        return expect.objectContaining({
          id: `1:${position}`,
          client: isClient,
          host: isClient ? '' : hostOf(each.url),
          path: shortPath(each.url, '/realms/a'),
          pill: statusPill(each),
          bad: (each.status ?? 0) >= 400 || each.error !== null,
          cookies: false,
        });
      }),
    );
  });

  it('draws each row as its own arrow gives, numbered among the shown rows, with one shape a channel and target', () => {
    const hops = [
      front('https://idp.test/auth'),
      front('https://a.one.test/x.js', { kind: 'Script' }),
      front('https://a.one.test/y.js', { kind: 'Script' }),
      front('https://b.two.test/'),
      front('https://c.three.test/'),
      hop({ lane: 'back', url: 'https://idp.test/token', method: 'POST' }),
      front('https://app.test/cb', { caught: true }),
    ];
    const lanes = lanesOf(hops);
    const { rows, rules } = graphRows(facts(hops), lanes);
    expect(rows.map((row) => row.label)).toEqual([
      '1 GET /auth',
      '2 GET /x.js',
      '3 GET /y.js',
      '4 GET /',
      '5 GET /',
      '6 POST /token',
      '7 GET /cb',
    ]);
    rows.forEach((row, index) => {
      const arrow = hopArrow(hops[index]!, lanes, client);
      const own = arrowRules(arrow);
      expect(row.toKey).toBe(laneKey(lanes[arrow.to]!));
      expect(row.right).toBe(arrow.to > arrow.from);
      expect(row.through).toBe(arrow.dotted ? `${arrow.dotted}%` : undefined);
      expect(row.cellClass).toBe(`arrow ${own.cell.name}`);
      for (const rule of own.line) expect(row.lineClass.split(' ')).toContain(rule.name);
      expect(row.lineClass.split(' ').includes('back')).toBe(hops[index]!.lane === 'back');
    });
    expect(rows.map((row) => row.other)).toEqual([false, false, false, true, true, false, false]);
    expect(rows[1]!.cellClass).toBe(rows[2]!.cellClass);
    // The rules are those of the shapes drawn.
    const used = rows.flatMap((row) => `${row.cellClass} ${row.lineClass}`.split(' ').filter((name) => /^(arrow-span|line-)/.test(name)));
    expect(new Set(rules.map((rule) => rule.name))).toEqual(new Set(used));
  });
});
