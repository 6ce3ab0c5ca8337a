import { describe, expect, it } from 'vitest';
import { member, prettyText, readJson, readJsonAt, safeInteger, tryReadJson, valueText, writeJson, type JsonObject } from './json';

describe('lossless JSON', () => {
  it.each([
    ['a number beyond 2^53', '{"n":9007199254740993}', '{"n":9007199254740993}'],
    ['numbers as written', '[1.0,1e400,-0,2E-3,0.10]', '[1.0,1e400,-0,2E-3,0.10]'],
    ['keys that look like indexes keep their place', '{"b":1,"2":2,"1":3}', '{"b":1,"2":2,"1":3}'],
    ['escapes and unicode', '"a\\"\\u00e9\\n\\/"', '"a\\"é\\n/"'],
    ['white space dropped', ' { "a" : [ true , false , null ] } ', '{"a":[true,false,null]}'],
    ['empty containers', '{"a":{},"b":[]}', '{"a":{},"b":[]}'],
  ])('%s', (_, text, compact) => {
    expect(writeJson(readJson(text))).toBe(compact);
  });

  it('indents exactly as JSON.stringify does, numbers aside', () => {
    const text = '{"a":[1,{"b":"x"},[]],"c":{},"d":"é\\u0001"}';
    expect(writeJson(readJson(text), 2)).toBe(JSON.stringify(JSON.parse(text), null, 2));
    expect(prettyText('{"exp":1e400,"big":9007199254740993}')).toBe('{\n  "exp": 1e400,\n  "big": 9007199254740993\n}');
  });

  it.each([
    ['', 'nothing'],
    ['{', 'an open object'],
    ['{"a":1,}', 'a trailing comma'],
    ['01', 'a leading zero'],
    ['1.', 'a bare point'],
    ['+1', 'a plus sign'],
    ['"a\u0001"', 'a raw control character'],
    ['"\\x"', 'an unknown escape'],
    ["{'a':1}", 'single quotes'],
    ['[1] x', 'text after the value'],
    ['NaN', 'NaN'],
    ['['.repeat(100000), 'nesting beyond any document'],
  ])('refuses %j (%s)', (text) => {
    expect(() => readJson(text)).toThrow(SyntaxError);
    expect(tryReadJson(text)).toBeNull();
    expect(prettyText(text)).toBe(text);
  });

  it('finds the last of repeated members and tells safe integers', () => {
    const object = readJson('{"exp":1,"exp":1700000000,"big":9007199254740993,"f":1.5,"s":"1"}') as JsonObject;
    expect(safeInteger(member(object, 'exp'))).toBe(1700000000);
    expect(safeInteger(member(object, 'big'))).toBeUndefined();
    expect(safeInteger(member(object, 'f'))).toBeUndefined();
    expect(safeInteger(member(object, 's'))).toBeUndefined();
    expect(member(object, 'none')).toBeUndefined();
  });

  it('writes texts as themselves and other values compact', () => {
    const object = readJson('{"s":"a b","n":1.0,"o":{"x":[1, 2]},"z":null}') as JsonObject;
    expect(object.members.map(([, value]) => valueText(value))).toEqual(['a b', '1.0', '{"x":[1,2]}', 'null']);
  });

  it.each([
    ['a member deep down', ['ok', 'artifacts', 'claims'], '{"big":9007199254740993,"s":"}\\"{"}'],
    ['a member after strings, lists and escapes that look like its name', ['ok', 'next'], '1.0'],
    ['the last of repeated names', ['dup'], '[2]'],
    ['a null', ['ok', 'none'], 'null'],
    ['a missing member', ['ok', 'absent'], undefined],
    ['a path through a value that is no object', ['ok', 'list', 'x'], undefined],
  ])('reads one value of a text: %s', (_, path, expected) => {
    const text =
      '{"id":1,"dup":[1],"ok":{"s":"\\"claims\\":{\\"big\\":1}","list":["claims",{"claims":0},[[]]],' +
      '"artifacts" : {"x":{"claims":false},"claims":{"big":9007199254740993,"s":"}\\"{"}},' +
      '"none":null,"next":1.0},"dup":[2]}';
    const found = readJsonAt(text, path);
    expect(found === undefined ? undefined : writeJson(found)).toBe(expected);
  });
});
