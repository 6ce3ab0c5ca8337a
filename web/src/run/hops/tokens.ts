// Reading a token that may be a JWT, and what its panel shows: plain
// functions of the token, its checks and the current time.
import type { Check } from '../../workspace/records';
import { format, type TimeFormat } from '../../workspace/times';
import { member, safeInteger, tryReadJson, valueText, type Json, type JsonObject } from '../json';
import { diskMask, notKept } from '../mask';

// Base64 with the URL-safe alphabet; the trailing "=" may be left out, but
// when present it must be right.
function base64UrlBytes(part: string): Uint8Array | null {
  const match = /^([A-Za-z0-9_-]*)(={0,2})$/.exec(part);
  if (!match) return null;
  const [, body = '', padding = ''] = match;
  if (body.length % 4 === 1) return null;
  if (padding && (body.length + padding.length) % 4 !== 0) return null;
  const standard = body.replace(/-/g, '+').replace(/_/g, '/');
  try {
    const binary = atob(standard + '='.repeat((4 - (standard.length % 4)) % 4));
    return Uint8Array.from(binary, (char) => char.charCodeAt(0));
  } catch {
    return null;
  }
}

// Bytes that are not UTF-8 make the part unreadable; a byte-order mark is kept
// and so refused by the JSON reader, as it would be anywhere else.
const utf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

function jsonPart(part: string): JsonObject | null {
  const bytes = base64UrlBytes(part);
  if (!bytes) return null;
  let text: string;
  try {
    text = utf8.decode(bytes);
  } catch {
    return null;
  }
  const json = tryReadJson(text);
  return json?.type === 'object' ? json : null;
}

export interface DecodedJwt {
  header: JsonObject;
  claims: JsonObject;
}

// The header and claims of a compact JWT; null for anything else. The
// signature is not read here: the program verified it.
export function decodeJwt(token: string): DecodedJwt | null {
  const parts = token.split('.');
  if (parts.length !== 3) return null;
  const header = jsonPart(parts[0]!);
  const claims = header && jsonPart(parts[1]!);
  return header && claims ? { header, claims } : null;
}

// The distance from now to a time in seconds, in words: "in 59 s",
// "1 min 30 s ago", "in 2 days". Halves round upwards, so half a second ago
// is still "in 0 s".
export function relativeTime(seconds: number, nowMs: number): string {
  const distance = Math.floor(seconds - nowMs / 1000 + 0.5);
  const a = Math.abs(distance);
  let text: string;
  if (a < 60) text = `${a} s`;
  else if (a < 3600) text = `${Math.floor(a / 60)} min ${a % 60} s`;
  else if (a < 172800) text = `${Math.floor(a / 3600)} h ${Math.floor((a % 3600) / 60)} min`;
  else text = `${Math.floor(a / 86400)} days`;
  return distance >= 0 ? `in ${text}` : `${text} ago`;
}

// The local date and time of a time in seconds, in the locale's form.
export function claimDate(seconds: number, where: TimeFormat = {}): string {
  return format(seconds * 1000, { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit', second: '2-digit' }, where);
}

const dateClaims = ['exp', 'iat', 'nbf', 'auth_time', 'updated_at'];

const claimChecks = new Map([
  ['iss', 'iss is the issuer'],
  ['aud', 'aud contains the client'],
  ['exp', 'exp is in the future'],
  ['nonce', 'nonce matches'],
  ['at_hash', 'at_hash matches the access token'],
]);

export const signatureCheck = 'ID token signature';

export interface Tag {
  text: string;
  tone: '' | 'ok' | 'warn' | 'bad';
  testid?: string;
}

const checkTags: Record<Check['status'], Tag> = {
  pass: { text: 'checked', tone: 'ok' },
  warn: { text: 'warning', tone: 'warn' },
  fail: { text: 'check failed', tone: 'bad' },
};

export interface ClaimRow {
  name: string;
  value: string;
  // The date and distance of a time claim, when it is a safe integer.
  when: string | null;
  check: Tag | null;
}

export interface TokenView {
  notKept: boolean;
  decoded: DecodedJwt | null;
  claims: JsonObject | null;
  tags: Tag[];
  // The detail of a signature check that did not pass.
  signatureFailure: string | null;
  headerRows: [string, string][];
  claimRows: ClaimRow[];
}

// What a token shows that does not change with the time: read once per token.
export interface TokenReading extends Omit<TokenView, 'tags' | 'claimRows'> {
  // The tags before the expiry's, which counts with the time.
  tags: Tag[];
  exp: number | undefined;
  rows: (Omit<ClaimRow, 'when'> & { time: number | undefined; date: string })[];
}

export function readToken(
  token: string,
  checks: readonly Check[] | undefined,
  keptClaims: Json | null | undefined,
  where: TimeFormat = {},
): TokenReading {
  const isNotKept = token === diskMask;
  const decoded = isNotKept ? null : decodeJwt(token);
  const kept = isNotKept && keptClaims?.type === 'object' ? keptClaims : null;
  const claims = decoded?.claims ?? kept;
  const check = (name: string) => checks?.find((candidate) => candidate.name === name);
  const signature = check(signatureCheck);

  const tags: Tag[] = [];
  if (claims) {
    const alg = decoded && member(decoded.header, 'alg');
    tags.push({ text: alg ? `JWT, ${valueText(alg)}` : 'JWT', tone: '' });
    if (signature) {
      const passed = signature.status === 'pass';
      tags.push({ text: `signature ${passed ? 'valid' : 'not verified'}`, tone: passed ? 'ok' : 'bad', testid: 'token-signature' });
    }
  } else {
    tags.push({ text: isNotKept ? notKept : 'opaque: nothing to decode', tone: '' });
  }

  const rows = (claims?.members ?? []).map(([name, value]) => {
    const time = dateClaims.includes(name) ? safeInteger(value) : undefined;
    const checkName = claimChecks.get(name);
    const found = checkName ? check(checkName) : undefined;
    return {
      name,
      value: valueText(value),
      time,
      date: time === undefined ? '' : claimDate(time, where),
      check: found ? checkTags[found.status] : null,
    };
  });

  return {
    notKept: isNotKept,
    decoded,
    claims,
    tags,
    exp: claims ? safeInteger(member(claims, 'exp')) : undefined,
    signatureFailure: claims && signature && signature.status !== 'pass' ? signature.detail : null,
    headerRows: (decoded?.header.members ?? []).map(([name, value]) => [name, valueText(value)]),
    rows,
  };
}

// The token's view at a time: only the distances are worked out again.
export function viewAt(reading: TokenReading, nowMs: number): TokenView {
  const { tags, exp, rows, ...fixed } = reading;
  const shown = [...tags];
  if (exp !== undefined) {
    const distance = relativeTime(exp, nowMs);
    const past = distance.endsWith('ago');
    shown.push({ text: `${past ? 'expired' : 'expires'} ${distance}`, tone: past ? 'bad' : '', testid: 'token-expiry' });
  }
  const claimRows = rows.map(({ time, date, ...row }): ClaimRow => ({
    ...row,
    when: time === undefined ? null : `${date}, ${relativeTime(time, nowMs)}`,
  }));
  return { ...fixed, tags: shown, claimRows };
}

export const tokenView = (
  token: string,
  checks: readonly Check[] | undefined,
  keptClaims: Json | null | undefined,
  nowMs: number,
  where: TimeFormat = {},
): TokenView => viewAt(readToken(token, checks, keptClaims, where), nowMs);
