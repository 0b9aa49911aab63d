// Parser for the server's messages: a JavaScript object literal in round
// brackets, restricted to bare member names, single-quoted texts, numbers,
// true/false, lists and objects. Nothing is ever evaluated; anything outside
// that syntax is an error value, never an exception.
//
// Objects are built without a prototype so that a member named "__proto__" or
// "constructor" is just data and cannot reach Object.prototype.

const MAX_DEPTH = 32;

const ESCAPES = { "'": "'", '\\': '\\', '"': '"', n: '\n', r: '\r', t: '\t' };

const NUMBER = /-?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?/y;
const NAME = /[A-Za-z_$][A-Za-z0-9_$]*/y;

class ParseError {
  constructor(message, offset) {
    this.message = message;
    this.offset = offset;
  }
}

class Reader {
  constructor(text) {
    this.text = text;
    this.pos = 0;
  }

  fail(message) {
    throw new ParseError(message, this.pos);
  }

  skipSpace() {
    const t = this.text;
    while (this.pos < t.length) {
      const c = t.charCodeAt(this.pos);
      if (c !== 0x20 && c !== 0x09 && c !== 0x0a && c !== 0x0d) break;
      this.pos++;
    }
  }

  peek() {
    this.skipSpace();
    return this.text[this.pos];
  }

  expect(ch) {
    if (this.peek() !== ch) this.fail(`expected '${ch}'`);
    this.pos++;
  }

  match(pattern) {
    pattern.lastIndex = this.pos;
    const m = pattern.exec(this.text);
    if (!m) return null;
    this.pos += m[0].length;
    return m[0];
  }

  value(depth) {
    if (depth > MAX_DEPTH) this.fail('nested too deeply');
    const c = this.peek();
    if (c === '{') return this.object(depth + 1);
    if (c === '[') return this.list(depth + 1);
    if (c === "'") return this.string();
    if (c === '-' || c === '.' || (c >= '0' && c <= '9')) return this.number();
    const word = this.match(NAME);
    if (word === 'true') return true;
    if (word === 'false') return false;
    if (word === null) this.fail(c === undefined ? 'unexpected end' : `unexpected '${c}'`);
    this.pos -= word.length;
    return this.fail(`unquoted word '${word}'`);
  }

  object(depth) {
    this.expect('{');
    const obj = Object.create(null);
    if (this.peek() === '}') {
      this.pos++;
      return obj;
    }
    for (;;) {
      this.skipSpace();
      const name = this.match(NAME);
      if (name === null) this.fail('expected a member name');
      if (Object.hasOwn(obj, name)) this.fail(`duplicate member '${name}'`);
      this.expect(':');
      obj[name] = this.value(depth);
      const c = this.peek();
      this.pos++;
      if (c === '}') return obj;
      if (c !== ',') {
        this.pos--;
        this.fail("expected ',' or '}'");
      }
    }
  }

  list(depth) {
    this.expect('[');
    const items = [];
    if (this.peek() === ']') {
      this.pos++;
      return items;
    }
    for (;;) {
      items.push(this.value(depth));
      const c = this.peek();
      this.pos++;
      if (c === ']') return items;
      if (c !== ',') {
        this.pos--;
        this.fail("expected ',' or ']'");
      }
    }
  }

  string() {
    const t = this.text;
    let out = '';
    let start = ++this.pos;
    while (this.pos < t.length) {
      const c = t[this.pos];
      if (c === "'") {
        out += t.slice(start, this.pos++);
        return out;
      }
      if (c === '\\') {
        out += t.slice(start, this.pos);
        const escaped = ESCAPES[t[this.pos + 1]];
        if (escaped === undefined) this.fail('unknown escape');
        out += escaped;
        this.pos += 2;
        start = this.pos;
        continue;
      }
      this.pos++;
    }
    return this.fail('unterminated text');
  }

  number() {
    const text = this.match(NUMBER);
    if (text === null) this.fail('malformed number');
    const value = Number(text);
    if (!Number.isFinite(value)) this.fail('number out of range');
    return value;
  }
}

// Returns { ok: true, value } or { ok: false, error, offset }.
export function parseMessage(text) {
  if (typeof text !== 'string') return { ok: false, error: 'not text', offset: 0 };
  const reader = new Reader(text);
  try {
    reader.expect('(');
    const value = reader.object(1);
    reader.expect(')');
    reader.skipSpace();
    if (reader.pos !== text.length) reader.fail('trailing characters');
    return { ok: true, value };
  } catch (e) {
    if (e instanceof ParseError) return { ok: false, error: e.message, offset: e.offset };
    throw e;
  }
}
