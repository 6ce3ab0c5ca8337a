// A JSON reader and writer that lose nothing of what a provider sent: each
// number keeps its text as received (9007199254740993, 1.0 and 1e400 come
// back as written) and object members keep their order, even keys that look
// like indexes. Bodies, the discovery document and the parts of a token go
// through here; `JSON.parse` would round numbers and reorder such keys.

export type Json =
  | { type: 'null' }
  | { type: 'boolean'; value: boolean }
  | { type: 'number'; text: string }
  | { type: 'string'; value: string }
  | { type: 'array'; items: Json[] }
  | { type: 'object'; members: [string, Json][] };

export type JsonObject = Extract<Json, { type: 'object' }>;

// Deeper nesting than any real document is refused rather than left to
// exhaust the stack.
const maxDepth = 512;
const numberPattern = /-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?/y;
const escapes: Record<string, string> = { '"': '"', '\\': '\\', '/': '/', b: '\b', f: '\f', n: '\n', r: '\r', t: '\t' };

export function readJson(text: string): Json {
  let at = 0;

  const fail = (what: string): never => {
    throw new SyntaxError(at < text.length ? `${what} at position ${at}` : `${what} at the end of the text`);
  };
  const space = () => {
    while (at < text.length && ' \t\n\r'.includes(text[at]!)) at++;
  };
  const expect = (char: string) => {
    if (text[at] !== char) fail(`expected "${char}"`);
    at++;
  };

  function string(): string {
    expect('"');
    let out = '';
    for (;;) {
      const char = text[at];
      if (char === undefined) fail('unterminated string');
      if (char === '"') {
        at++;
        return out;
      }
      if (char! < ' ') fail('control character in string');
      if (char !== '\\') {
        out += char;
        at++;
        continue;
      }
      const escape = text[at + 1];
      if (escape === 'u') {
        const hex = text.slice(at + 2, at + 6);
        if (!/^[0-9a-fA-F]{4}$/.test(hex)) fail('bad unicode escape');
        out += String.fromCharCode(parseInt(hex, 16));
        at += 6;
      } else if (escape !== undefined && escape in escapes) {
        out += escapes[escape];
        at += 2;
      } else {
        fail('bad escape');
      }
    }
  }

  // The comma-separated entries after an opening bracket, up to `close`.
  function sequence<T>(close: string, entry: () => T): T[] {
    at++;
    const entries: T[] = [];
    space();
    if (text[at] === close) {
      at++;
      return entries;
    }
    for (;;) {
      entries.push(entry());
      space();
      if (text[at] === ',') {
        at++;
        continue;
      }
      expect(close);
      return entries;
    }
  }

  function value(depth: number): Json {
    if (depth > maxDepth) fail('nesting too deep');
    space();
    const char = text[at];
    if (char === '{') {
      const members = sequence('}', (): [string, Json] => {
        space();
        const key = string();
        space();
        expect(':');
        return [key, value(depth + 1)];
      });
      return { type: 'object', members };
    }
    if (char === '[') return { type: 'array', items: sequence(']', () => value(depth + 1)) };
    if (char === '"') return { type: 'string', value: string() };
    for (const [word, json] of [
      ['true', { type: 'boolean', value: true }],
      ['false', { type: 'boolean', value: false }],
      ['null', { type: 'null' }],
    ] as const) {
      if (text.startsWith(word, at)) {
        at += word.length;
        return json;
      }
    }
    numberPattern.lastIndex = at;
    const number = numberPattern.exec(text);
    if (!number) return fail('unexpected character');
    at += number[0].length;
    return { type: 'number', text: number[0] };
  }

  const result = value(0);
  space();
  if (at < text.length) fail('unexpected text after the value');
  return result;
}

// Just past the string that starts at `at`.
function stringEnd(text: string, at: number): number {
  for (let end = text.indexOf('"', at + 1); end >= 0; end = text.indexOf('"', end + 1)) {
    let slashes = 0;
    while (text[end - 1 - slashes] === '\\') slashes++;
    if (slashes % 2 === 0) return end + 1;
  }
  return text.length;
}

// Just past the JSON value that starts at `at`, in a text already known to
// be JSON: strings and containers are skipped, not read.
function skipValue(text: string, at: number): number {
  let depth = 0;
  do {
    const char = text[at];
    if (char === '"') at = stringEnd(text, at);
    else if (char === '{' || char === '[') (depth++, at++);
    else if (char === '}' || char === ']') (depth--, at++);
    else if (depth > 0) at++;
    else while (at < text.length && !' \t\n\r,:}]'.includes(text[at]!)) at++;
  } while (depth > 0 && at < text.length);
  return at;
}

const blank = (char: string | undefined) => char !== undefined && ' \t\n\r'.includes(char);

// The value at `path` (member names from the top object down) of a JSON
// text, read by `readJson`; only that value is read, the rest of the text is
// skipped. Undefined when the path leads nowhere; throws when the text is
// not JSON where it is read.
export function readJsonAt(text: string, path: readonly string[]): Json | undefined {
  let start = 0;
  let end = text.length;
  for (const name of path) {
    let at = start;
    while (blank(text[at])) at++;
    if (text[at] !== '{') return undefined;
    let found: [number, number] | undefined;
    for (at++; ; ) {
      while (at < end && (blank(text[at]) || text[at] === ',')) at++;
      if (at >= end || text[at] !== '"') break;
      const keyEnd = stringEnd(text, at);
      const key = JSON.parse(text.slice(at, keyEnd)) as string;
      at = text.indexOf(':', keyEnd) + 1;
      while (blank(text[at])) at++;
      const valueEnd = skipValue(text, at);
      // The last of repeated names, as `member` takes it.
      if (key === name) found = [at, valueEnd];
      at = valueEnd;
    }
    if (!found) return undefined;
    [start, end] = found;
  }
  return readJson(text.slice(start, end));
}

// The value, or null when the text is not JSON.
export function tryReadJson(text: string): Json | null {
  try {
    return readJson(text);
  } catch {
    return null;
  }
}

// Writes as `JSON.stringify` does, compact or indented by `indent` blanks,
// with every number as it was received.
export function writeJson(json: Json, indent = 0): string {
  const write = (value: Json, inset: string): string => {
    const inner = inset + ' '.repeat(indent);
    const open = indent ? `\n${inner}` : '';
    const close = indent ? `\n${inset}` : '';
    const comma = indent ? `,\n${inner}` : ',';
    switch (value.type) {
      case 'null':
        return 'null';
      case 'boolean':
        return String(value.value);
      case 'number':
        return value.text;
      case 'string':
        return JSON.stringify(value.value);
      case 'array':
        if (value.items.length === 0) return '[]';
        return `[${open}${value.items.map((item) => write(item, inner)).join(comma)}${close}]`;
      case 'object':
        if (value.members.length === 0) return '{}';
        return `{${open}${value.members
          .map(([key, member]) => `${JSON.stringify(key)}:${indent ? ' ' : ''}${write(member, inner)}`)
          .join(comma)}${close}}`;
    }
  };
  return write(json, '');
}

// The member of that name; the last one when the object repeats it, as a
// reader that keeps one value per name would see it.
export function member(object: JsonObject, name: string): Json | undefined {
  for (let index = object.members.length - 1; index >= 0; index--) {
    const [key, value] = object.members[index]!;
    if (key === name) return value;
  }
  return undefined;
}

// A text as itself, anything else as its compact JSON.
export function valueText(value: Json): string {
  return value.type === 'string' ? value.value : writeJson(value);
}

// The number's value when it is an integer that a double holds exactly.
export function safeInteger(value: Json | undefined): number | undefined {
  if (value?.type !== 'number') return undefined;
  const number = Number(value.text);
  return Number.isSafeInteger(number) ? number : undefined;
}

// Re-indents a JSON text by two blanks; anything else stays as it is.
export function prettyText(text: string): string {
  const json = tryReadJson(text);
  return json ? writeJson(json, 2) : text;
}
