// Times as the page shows them: in the web view's locale and time zone
// unless a caller pins both (the tests do).
export interface TimeFormat {
  locale?: string;
  timeZone?: string;
}

// Making a formatter costs far more than using one, and the tree formats
// several times per run row at every drawing: each kind is made once.
const formatters = new Map<string, Intl.DateTimeFormat>();

export function formatter(options: Intl.DateTimeFormatOptions, where: TimeFormat): Intl.DateTimeFormat {
  const kind = JSON.stringify([where.locale, where.timeZone, options]);
  let made = formatters.get(kind);
  if (!made) {
    made = new Intl.DateTimeFormat(where.locale, { ...options, timeZone: where.timeZone });
    formatters.set(kind, made);
  }
  return made;
}

export const format = (ms: number, options: Intl.DateTimeFormatOptions, where: TimeFormat): string =>
  formatter(options, where).format(ms);

export function sameDay(a: number, b: number, where: TimeFormat = {}): boolean {
  const day = (ms: number) => format(ms, { year: 'numeric', month: '2-digit', day: '2-digit' }, { ...where, locale: 'en-CA' });
  return day(a) === day(b);
}

export const hourMinute = (ms: number, where: TimeFormat = {}) => format(ms, { hour: '2-digit', minute: '2-digit' }, where);
export const monthDay = (ms: number, where: TimeFormat = {}) => format(ms, { month: 'short', day: 'numeric' }, where);
export const monthDayTime = (ms: number, where: TimeFormat = {}) =>
  format(ms, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' }, where);
