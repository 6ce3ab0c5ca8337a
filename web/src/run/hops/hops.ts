// What the hop and cookie views show of a recorded hop: plain functions of
// the records.
import type { Cookie, Hop } from '../../workspace/records';
import { formatter, type TimeFormat } from '../../workspace/times';

// A hop shown without unfolding the subresources of a page.
export function isMainHop(hop: Hop): boolean {
  return hop.lane === 'back' || hop.kind === 'Document' || hop.caught;
}

export function subresourceToggleText(unfolded: boolean, count: number): string {
  return `${unfolded ? 'Hide' : 'Show'} ${count} subresource${count === 1 ? '' : 's'} (scripts, styles, fonts, images)`;
}

export function parseUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

// The query's parameters, decoded as a form is; none for a text that is not
// an absolute URL.
export function queryPairs(url: string): [string, string][] {
  return [...(parseUrl(url)?.searchParams ?? [])];
}

// The address up to its first "?".
export const withoutQuery = (url: string) => url.split('?', 1)[0]!;

// A long query is cut after 60 characters for the hop list.
export function cutUrl(url: string): string {
  const mark = url.indexOf('?');
  if (mark < 0 || url.length - mark - 1 <= 60) return url;
  return `${url.slice(0, mark + 1)}${url.slice(mark + 1, mark + 61)}…`;
}

export const statusIsBad = (hop: Pick<Hop, 'status' | 'error'>) => (hop.status ?? 0) >= 400 || hop.error !== null;

export function cookieNote(cookie: Cookie): string {
  if (cookie.blocked.length) return `[${cookie.blocked.join(', ')}]`;
  if (cookie.attributes.length) return `(${cookie.attributes.join(', ')})`;
  return '';
}

export function cookieNames(cookies: readonly Cookie[]): string {
  const names = cookies.slice(0, 2).map((cookie) => cookie.name).join(', ');
  return cookies.length > 2 ? `${names} +${cookies.length - 2}` : names;
}

export interface CookieMark {
  text: string;
  tone: '' | 'ok' | 'bad';
  testid: 'cookies-set' | 'cookies-sent' | 'cookies-blocked';
  title: string;
}

const cookieTitle = (cookies: readonly Cookie[]) =>
  cookies.map((cookie) => `${cookie.name} ${cookieNote(cookie)}`.trim()).join('\n');

export function cookieMarks(hop: Hop): CookieMark[] {
  const marks: CookieMark[] = [];
  const set = hop.cookies_set;
  const sent = hop.cookies_sent;
  const blocked = [...hop.cookies_not_sent, ...hop.cookies_refused];
  if (set.length) {
    marks.push({ text: `sets ${set.length}: ${cookieNames(set)}`, tone: 'ok', testid: 'cookies-set', title: cookieTitle(set) });
  }
  if (sent.length) marks.push({ text: `sends ${sent.length}`, tone: '', testid: 'cookies-sent', title: cookieTitle(sent) });
  if (blocked.length) {
    marks.push({
      text: `blocked ${blocked.length}: ${cookieNames(blocked)}`,
      tone: 'bad',
      testid: 'cookies-blocked',
      title: cookieTitle(blocked),
    });
  }
  return marks;
}

export interface CookieRow {
  tag: 'set' | 'sent' | 'not sent' | 'refused';
  cookie: Cookie;
  // The value, only for a cookie that was set or sent while values are kept.
  value: string | null;
  note: string;
}

// The rows of a hop's cookies section: set, sent, not sent, refused.
export function cookieRows(hop: Hop, keepValues: boolean): CookieRow[] {
  const rows = (tag: CookieRow['tag'], cookies: Cookie[], valued: boolean, noted: boolean) =>
    cookies.map((cookie) => ({
      tag,
      cookie,
      value: valued && keepValues ? cookie.value : null,
      note: noted ? cookieNote(cookie) : '',
    }));
  return [
    ...rows('set', hop.cookies_set, true, true),
    ...rows('sent', hop.cookies_sent, true, false),
    ...rows('not sent', hop.cookies_not_sent, false, true),
    ...rows('refused', hop.cookies_refused, false, true),
  ];
}

export const hasCookies = (hop: Hop) =>
  hop.cookies_set.length + hop.cookies_sent.length + hop.cookies_not_sent.length + hop.cookies_refused.length > 0;

// What follows "cookies" in the caption of a hop's cookies section.
export function cookiesCaption(hop: Hop, keepValues: boolean): string {
  if (!keepValues) {
    return ': names and attributes. Values are taken only while "Allow showing cookie values" is ticked: tick it, then do the browser step.';
  }
  const valued = [...hop.cookies_sent, ...hop.cookies_set].some((cookie) => cookie.value !== null);
  return valued ? '' : ": this request's values were not taken: the box was not ticked when the browser made it.";
}

const two = (n: number) => String(n).padStart(2, '0');

// The local time of day with milliseconds: 14:03:07.042.
export function timeOfDay(ms: number, where: TimeFormat = {}): string {
  const parts = formatter({ hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' }, { ...where, locale: 'en-US' }).formatToParts(ms);
  const part = (type: string) => Number(parts.find((candidate) => candidate.type === type)?.value ?? 0);
  const millis = ((ms % 1000) + 1000) % 1000;
  return `${two(part('hour'))}:${two(part('minute'))}:${two(part('second'))}.${String(millis).padStart(3, '0')}`;
}

// The line that heads a hop's full view.
export function hopHeading(hop: Hop, name: string, step?: number, stepTitle?: string, where: TimeFormat = {}): string {
  let text = hop.lane === 'front' ? 'The browser' : name;
  if (step !== undefined) text += `, in step ${step} (${stepTitle ?? ''})`;
  if (hop.at !== 0) text += `, at ${timeOfDay(hop.at, where)}`;
  if (hop.ms !== null) text += `, ${hop.ms} ms`;
  return text;
}
