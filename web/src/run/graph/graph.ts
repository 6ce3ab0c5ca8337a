// The run graph's rules: every hop of a run in time order, the lanes it
// runs between (client app, browser, the provider's hosts, the program) and
// the arrow and geometry of each row.
import type { Hop, Run } from '../../workspace/records';
import { hasCookies, parseUrl, statusIsBad } from '../hops/hops';

export const MAX_HOST_LANES = 3;

export type LaneKind = 'client' | 'browser' | 'provider' | 'upstream' | 'other' | 'quorvelle';

export interface Lane {
  kind: LaneKind;
  host: string;
  title: string;
  caption: string;
}

export interface OrderedHop {
  hop: Hop;
  step: number;
  stepTitle: string;
  position: number;
}

export interface Arrow {
  from: number;
  to: number;
  dotted: number;
}

export const laneKey = (lane: Lane) => (lane.kind === 'provider' || lane.kind === 'upstream' ? lane.host : lane.kind);

// The host, with the port when it is not the scheme's own; empty for a text
// that is no absolute URL or names no host.
export function hostOf(text: string): string {
  const url = parseUrl(text);
  return url ? hostOfUrl(url) : '';
}

const hostOfUrl = (url: URL) => (url.hostname === '' ? '' : url.port ? `${url.hostname}:${url.port}` : url.hostname);

export const isClientHop = (hop: Hop, clientHost: string) => goesToClient(hop, hostOf(hop.url), clientHost);

// `isClientHop` for a hop whose host is already read.
const goesToClient = (hop: Hop, host: string, clientHost: string) =>
  hop.lane === 'front' && (hop.caught || (clientHost !== '' && host === clientHost));

export function hopsInOrder(run: Run): OrderedHop[] {
  const ordered = run.steps.flatMap((step, index) =>
    step.hops.map((hop, position) => ({ hop, step: index + 1, stepTitle: step.title, position })),
  );
  return ordered.sort((a, b) => a.hop.at - b.hop.at || a.step - b.step || a.position - b.position);
}

// An upstream host's title: the second-to-last label of a name ("google"
// for accounts.google.com), or the host itself for an address or one label.
export function laneTitle(host: string): string {
  const rest = host.replace(/:\d+$/, '');
  const labels = rest.split('.');
  if (labels.length >= 2 && !/^[\d.]+$/.test(rest)) return labels[labels.length - 2]!;
  return rest;
}

export function graphLanes(shown: readonly OrderedHop[], clientHost: string, providerHost: string, name: string): Lane[] {
  const hosts = shown.filter((entry) => !isClientHop(entry.hop, clientHost)).map((entry) => hostOf(entry.hop.url));
  return lanesOfHosts(hosts, clientHost, providerHost, name);
}

// The lanes for the hosts of the shown hops that are not client hops, in
// their order: `graphLanes` for hosts already known.
export function lanesOfHosts(shownHosts: readonly string[], clientHost: string, providerHost: string, name: string): Lane[] {
  const hosts = [...new Set([providerHost, ...shownHosts])].filter((host) => host !== '');
  if (hosts.length === 0) hosts.push('');
  const kept = hosts.length > MAX_HOST_LANES ? hosts.slice(0, MAX_HOST_LANES - 1) : hosts;
  const folded = hosts.length - kept.length;

  const lanes: Lane[] = [
    { kind: 'client', host: clientHost, title: 'Client app', caption: clientHost || 'no redirect URI' },
    { kind: 'browser', host: '', title: 'Browser', caption: '' },
    ...kept.map((host, index): Lane =>
      index === 0
        ? { kind: 'provider', host, title: 'Provider', caption: host }
        : { kind: 'upstream', host, title: laneTitle(host), caption: host },
    ),
  ];
  if (folded) lanes.push({ kind: 'other', host: '', title: 'Other hosts', caption: `${folded} more` });
  lanes.push({ kind: 'quorvelle', host: '', title: name, caption: '' });
  return lanes;
}

export function hopArrow(hop: Hop, lanes: readonly Lane[], clientHost: string): Arrow {
  const client = isClientHop(hop, clientHost);
  return arrowOf(hop.lane, client, client ? '' : hostOf(hop.url), lanes);
}

// `hopArrow` for a hop whose kind of target is already known: the client
// lane, or else the lane of `host`.
export function arrowOf(channel: Hop['lane'], client: boolean, host: string, lanes: readonly Lane[]): Arrow {
  const index = (test: (lane: Lane) => boolean) => lanes.findIndex(test);
  let to: number;
  if (client) {
    to = index((lane) => lane.kind === 'client');
  } else {
    to = index((lane) => (lane.kind === 'provider' || lane.kind === 'upstream') && lane.host === host);
    if (to < 0) to = index((lane) => lane.kind === 'other');
    if (to < 0) to = index((lane) => lane.kind === 'provider');
  }
  const from = index((lane) => lane.kind === (channel === 'back' ? 'quorvelle' : 'browser'));
  const deeper = channel === 'front' && (lanes[to]?.kind === 'upstream' || lanes[to]?.kind === 'other');
  const dotted = deeper ? Math.round(((to - 1 - from) / (to - from)) * 10000) / 100 : 0;
  return { from, to, dotted };
}

// The path as a graph label shows it: below the issuer's own path it starts
// with "…", and a query shows as "?…".
export function shortPath(text: string, issuerPath: string): string {
  const url = parseUrl(text);
  return url ? shortPathOfUrl(url, issuerPath) : text;
}

function shortPathOfUrl(url: URL, issuerPath: string): string {
  let path = url.pathname;
  if (issuerPath !== '' && issuerPath !== '/' && path.startsWith(issuerPath)) path = `…${path.slice(issuerPath.length)}`;
  return url.search ? `${path}?…` : path;
}

// The issuer's path without one trailing "/".
export function issuerPath(issuer: string): string {
  const url = parseUrl(issuer);
  return url ? url.pathname.replace(/\/$/, '') : '';
}

export const columns = (lanes: number) => `repeat(${lanes}, minmax(0, 1fr))`;

export interface RowGeometry {
  gridColumn: string;
  inset: string;
  right: boolean;
}

// The arrow cell spans the lanes between its ends; its line runs from the
// centre of one end lane to the centre of the other.
export function rowGeometry(arrow: Arrow): RowGeometry {
  const lo = Math.min(arrow.from, arrow.to);
  const hi = Math.max(arrow.from, arrow.to);
  const spanned = hi - lo + 1;
  return { gridColumn: `${lo + 1} / ${hi + 2}`, inset: `${Math.round((50 / spanned) * 10000) / 10000}%`, right: arrow.to > arrow.from };
}

// A rule of the rows' own sheet: the class `name` and what it sets.
export interface StyleRule {
  name: string;
  declarations: string;
}

// A row's geometry as rules shared by every row drawn alike: the arrow
// cell's columns, the line's inset and, for a dotted line, its share.
export function arrowRules(arrow: Arrow): { cell: StyleRule; line: StyleRule[] } {
  const geometry = rowGeometry(arrow);
  const lo = Math.min(arrow.from, arrow.to);
  const hi = Math.max(arrow.from, arrow.to);
  const line = [{ name: `line-inset-${hi - lo + 1}`, declarations: `margin-left: ${geometry.inset}; margin-right: ${geometry.inset}` }];
  if (arrow.dotted !== 0) {
    line.push({ name: `line-through-${Math.round(arrow.dotted * 100)}`, declarations: `--through: ${arrow.dotted}%` });
  }
  return { cell: { name: `arrow-span-${lo}-${hi}`, declarations: `grid-column: ${geometry.gridColumn}` }, line };
}

// One 1px lifeline a lane, at the lane's centre, behind the rows.
export function lifelines(lanes: number): { backgroundImage: string; backgroundPosition: string } {
  const all = Array.from({ length: lanes }, (_, index) => index);
  return {
    backgroundImage: all.map(() => 'linear-gradient(var(--border), var(--border))').join(', '),
    backgroundPosition: all.map((index) => `${Math.round(((index + 0.5) / lanes) * 1000000) / 10000}% 0`).join(', '),
  };
}

export function statusPill(hop: Hop): string {
  const status = hop.status !== null ? String(hop.status) : hop.error !== null ? 'failed' : '…';
  return hop.ms !== null ? `${status}, ${hop.ms} ms` : status;
}

// What a row shows of its hop, whatever the lanes: worked out once a hop,
// from one reading of its address.
export interface HopFacts {
  hop: Hop;
  id: string;
  step: number;
  stepTitle: string;
  client: boolean;
  // The host the hop goes to; empty for a client hop.
  host: string;
  path: string;
  pill: string;
  bad: boolean;
  cookies: boolean;
}

export function hopFacts(entry: OrderedHop, clientHost: string, issuerPath: string): HopFacts {
  const { hop } = entry;
  const url = parseUrl(hop.url);
  const host = url ? hostOfUrl(url) : '';
  const client = goesToClient(hop, host, clientHost);
  return {
    hop,
    id: `${entry.step}:${entry.position}`,
    step: entry.step,
    stepTitle: entry.stepTitle,
    client,
    host: client ? '' : host,
    path: url ? shortPathOfUrl(url, issuerPath) : hop.url,
    pill: statusPill(hop),
    bad: statusIsBad(hop),
    cookies: hasCookies(hop),
  };
}

// How a row is drawn between the lanes: the same for every hop of one
// channel to one target.
export interface RowShape {
  toKey: string;
  cellClass: string;
  lineClass: string;
  through: string | undefined;
  right: boolean;
  // The host to tag a row with whose arrow ends on the "other" lane.
  other: boolean;
}

export interface GraphRow extends HopFacts, RowShape {
  label: string;
}

// The shown hops as rows, and the sheet rules their shapes need. Hops of one
// channel to one target share one shape: the hundreds of subresources of a
// page make a handful.
export function graphRows(shown: readonly HopFacts[], lanes: readonly Lane[]): { rows: GraphRow[]; rules: StyleRule[] } {
  const shapes = new Map<string, RowShape>();
  const rules: StyleRule[] = [];
  const shapeOf = (facts: HopFacts): RowShape => {
    const key = `${facts.hop.lane} ${facts.client} ${facts.host}`;
    let shape = shapes.get(key);
    if (shape) return shape;
    const arrow = arrowOf(facts.hop.lane, facts.client, facts.host, lanes);
    const target = lanes[arrow.to];
    const right = arrow.to > arrow.from;
    const { cell, line } = arrowRules(arrow);
    rules.push(cell, ...line);
    const lineClass = ['line', facts.hop.lane === 'back' ? 'back' : '', arrow.dotted !== 0 ? 'deeper' : '', right ? 'right' : ''];
    shape = {
      toKey: target ? laneKey(target) : '',
      cellClass: `arrow ${cell.name}`,
      lineClass: [...lineClass, ...line.map((rule) => rule.name)].filter(Boolean).join(' '),
      through: arrow.dotted !== 0 ? `${arrow.dotted}%` : undefined,
      right,
      other: target?.kind === 'other',
    };
    shapes.set(key, shape);
    return shape;
  };
  const rows = shown.map((facts, index) => ({
    ...facts,
    ...shapeOf(facts),
    label: `${index + 1} ${facts.hop.method} ${facts.path}`,
  }));
  return { rows, rules };
}
