// The trail snapshot a joining player receives: every trail drawn so far, a
// million points and twenty megabytes of text in a world that has run a
// while. The general parser would build a list per point; this scanner reads
// the server's exact layout straight into one Float64Array and hands back
// small tables, which the link's Worker passes to the page without copying.
// Text in any other layout still parses, through the general parser.

import { parseMessage } from './parser.js';
import { TrailIndex, INDEX_MARGIN } from './trailindex.js';
import { CELL_SIZE } from './world.js';

const OPENING = '({newTrails: [';
const COLOR = /^#[0-9a-fA-F]{6}$/;
// Whole powers of ten up to 1e22 are exact doubles, so a decimal of up to
// 15 digits divided or multiplied by one is rounded once, exactly as
// Number() rounds it.
const POW10 = Array.from({ length: 23 }, (_, k) => 10 ** k);
const MAX_DIGITS = 15;

export const isSnapshot = (text) => text.startsWith('({newTrails:');

class NotTheUsualLayout extends Error {}

export class Tables {
  constructor(capacity) {
    this.points = new Float64Array(Math.max(64, capacity));
    this.count = 0;
    this.ids = [];
    this.colors = [];
    this.blockX = [];
    this.blockY = [];
    this.ends = [];
    this.rejected = 0;
  }

  push(x, y) {
    if (this.count + 2 > this.points.length) {
      const bigger = new Float64Array(this.points.length * 2);
      bigger.set(this.points);
      this.points = bigger;
    }
    this.points[this.count++] = x;
    this.points[this.count++] = y;
  }

  endTrail(id, color, blockX, blockY) {
    this.ids.push(id);
    this.colors.push(color);
    this.blockX.push(blockX);
    this.blockY.push(blockY);
    this.ends.push(this.count);
  }

  // What the page gets: `ends[i]` is where trail i's points end in `points`
  // (as numbers, x and y alternating); they start where trail i - 1 ended.
  result() {
    return {
      ok: true,
      ids: Float64Array.from(this.ids),
      colors: this.colors,
      blockX: Float64Array.from(this.blockX),
      blockY: Float64Array.from(this.blockY),
      ends: Uint32Array.from(this.ends),
      points: this.points,
      pointCount: this.count / 2,
      rejected: this.rejected,
    };
  }
}

// The buffers a Worker can hand over instead of copying.
export const transferables = (result) => {
  if (!result.ok) return [];
  const { cells } = result;
  return [result.ids, result.blockX, result.blockY, result.ends, result.points, cells.cx, cells.cy, cells.ends, cells.runs].map((a) => a.buffer);
};

// Parses the snapshot and files its segments by cell as the renderer's
// index would (`cells`, from TrailIndex.toTables, trails named by their
// place in the tables), so that the page only has to take both in.
export function prepareSnapshot(text) {
  const result = parseSnapshot(text);
  return result.ok ? indexSnapshot(result) : result;
}

// Files the segments of parsed tables by cell, as prepareSnapshot does.
export function indexSnapshot(result) {
  const index = new TrailIndex(CELL_SIZE, INDEX_MARGIN, { bulk: true });
  let start = 0;
  for (let i = 0; i < result.ids.length; i++) {
    index.add({ number: i, points: result.points.subarray(start, result.ends[i]) });
    start = result.ends[i];
  }
  result.cells = index.toTables((trail) => trail.number);
  return result;
}

// Returns the tables above, or { ok: false, error } when the text is no
// snapshot at all.
export function parseSnapshot(text) {
  try {
    return scanUsualLayout(text);
  } catch (e) {
    if (!(e instanceof NotTheUsualLayout)) throw e;
  }
  return parseGenerally(text);
}

// Reads the number that starts at `pos` (-ddd.ddde±dd) without making a
// substring; returns where it ends and leaves its value in scanned[0]. The
// cursor stays a local variable and the value goes into a typed array (a
// plain variable would box every number): this runs for every character of
// the snapshot.
const scanned = new Float64Array(1);

function numberAt(text, pos) {
  const start = pos;
  let c = text.charCodeAt(pos);
  const negative = c === 0x2d;
  if (negative) c = text.charCodeAt(++pos);
  let mantissa = 0;
  let digits = 0;
  let exponent = 0;
  while (c >= 0x30 && c <= 0x39) {
    mantissa = mantissa * 10 + (c - 0x30);
    digits++;
    c = text.charCodeAt(++pos);
  }
  if (c === 0x2e) {
    c = text.charCodeAt(++pos);
    while (c >= 0x30 && c <= 0x39) {
      mantissa = mantissa * 10 + (c - 0x30);
      digits++;
      exponent--;
      c = text.charCodeAt(++pos);
    }
  }
  if (digits === 0) throw new NotTheUsualLayout();
  if (c === 0x65 || c === 0x45) {
    c = text.charCodeAt(++pos);
    const sign = c === 0x2d ? -1 : 1;
    if (c === 0x2d || c === 0x2b) c = text.charCodeAt(++pos);
    const exponentStart = pos;
    let e = 0;
    while (c >= 0x30 && c <= 0x39) {
      e = e * 10 + (c - 0x30);
      c = text.charCodeAt(++pos);
    }
    if (pos === exponentStart) throw new NotTheUsualLayout();
    exponent += sign * e;
  }
  if (digits > MAX_DIGITS || Math.abs(exponent) >= POW10.length) {
    scanned[0] = Number(text.slice(start, pos));
    if (!Number.isFinite(scanned[0])) throw new NotTheUsualLayout();
  } else {
    const value = exponent >= 0 ? mantissa * POW10[exponent] : mantissa / POW10[-exponent];
    scanned[0] = negative ? -value : value;
  }
  return pos;
}

// The server's own layout, item by item.
function scanUsualLayout(text) {
  // Each point takes at least six characters ("[0,0],").
  const tables = new Tables(Math.ceil(text.length / 12));
  let pos = 0;
  const expect = (literal) => {
    if (!text.startsWith(literal, pos)) throw new NotTheUsualLayout();
    pos += literal.length;
  };

  expect(OPENING);
  while (text.charCodeAt(pos) === 0x7b) {
    expect('{id:');
    pos = numberAt(text, pos);
    const id = scanned[0];
    expect(",color:'");
    const color = text.slice(pos, pos + 7);
    if (!COLOR.test(color) || !Number.isInteger(id)) throw new NotTheUsualLayout();
    pos += 7;
    expect("',blockX:");
    pos = numberAt(text, pos);
    const blockX = scanned[0];
    expect(',blockY:');
    pos = numberAt(text, pos);
    const blockY = scanned[0];
    expect(',p:[');
    pos = pointsAt(text, pos, tables);
    expect(']}');
    tables.endTrail(id, color, blockX, blockY);
    if (text.charCodeAt(pos) === 0x2c) pos++;
    else break;
  }
  expect(']})');
  if (pos !== text.length) throw new NotTheUsualLayout();
  return tables.result();
}

// [x,y],[x,y],… from `pos`; returns where the list ends.
function pointsAt(text, pos, tables) {
  for (;;) {
    if (text.charCodeAt(pos) !== 0x5b) throw new NotTheUsualLayout();
    pos = numberAt(text, pos + 1);
    const x = scanned[0];
    if (text.charCodeAt(pos) !== 0x2c) throw new NotTheUsualLayout();
    pos = numberAt(text, pos + 1);
    if (text.charCodeAt(pos) !== 0x5d) throw new NotTheUsualLayout();
    tables.push(x, scanned[0]);
    if (text.charCodeAt(pos + 1) !== 0x2c) return pos + 1;
    pos += 2;
  }
}

const isPoint = (p) => Array.isArray(p) && p.length === 2 && Number.isFinite(p[0]) && Number.isFinite(p[1]);

// Any other layout: the general parser, then the same tables. Items that
// are not whole trails are counted and left out.
function parseGenerally(text) {
  const parsed = parseMessage(text);
  if (!parsed.ok) return { ok: false, error: `${parsed.error} at ${parsed.offset}` };
  const list = parsed.value.newTrails;
  if (!Array.isArray(list)) return { ok: false, error: 'no newTrails list' };
  const tables = new Tables(1024);
  for (const item of list) {
    const whole =
      item !== null && typeof item === 'object' && Number.isInteger(item.id) && Array.isArray(item.p) && item.p.length > 0 && item.p.every(isPoint);
    if (!whole) {
      tables.rejected++;
      continue;
    }
    for (const [x, y] of item.p) tables.push(x, y);
    const color = typeof item.color === 'string' && COLOR.test(item.color) ? item.color : null;
    tables.endTrail(item.id, color, Number(item.blockX) || 0, Number(item.blockY) || 0);
  }
  return tables.result();
}
