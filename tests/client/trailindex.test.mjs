import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TrailIndex } from '../../client/js/trailindex.js';

const trail = (id, ...xy) => ({ id, points: xy.flat() });
const runs = (cell) => cell.runs.list.map((r) => [r.trail.id, r.from, r.to]);

test('segments are filed under every cell their stroke reaches', () => {
  const cases = [
    ['inside one cell', [[10, 10], [20, 10]], ['0,0']],
    ['across a vertical border', [[398, 10], [402, 10]], ['0,0', '1,0']],
    ['within the margin of a border', [[397, 10], [398, 10]], ['0,0', '1,0']],
    ['across a corner', [[399, 399], [401, 401]], ['0,0', '0,1', '1,0', '1,1']],
    ['at negative coordinates', [[-5, -395], [-1, -390]], ['-1,-1', '0,-1']],
  ];
  for (const [label, [a, b], expected] of cases) {
    const index = new TrailIndex(400, 2.5);
    index.add(trail(1, a, b));
    assert.deepEqual([...index.cells.keys()].sort(), expected.sort(), label);
  }
});

test('a trail grows into runs, interleaved trails keep their own runs', () => {
  const index = new TrailIndex(400, 2.5);
  const a = trail(1, [10, 10], [14, 10]);
  const b = trail(2, [50, 50], [54, 50]);
  index.add(a);
  index.add(b);
  for (let step = 2; step < 5; step++) {
    a.points.push(10 + 4 * step, 10);
    b.points.push(50 + 4 * step, 50);
    index.add(a);
    index.add(b);
  }
  assert.deepEqual(runs(index.cell(0, 0)), [[1, 0, 3], [2, 0, 3]]);
  assert.equal(index.segments, 8);
  // Adding again without new points files nothing twice.
  index.add(a);
  assert.equal(index.segments, 8);
});

test('fresh segments are handed over once, per cell', () => {
  const index = new TrailIndex(400, 2.5);
  const a = trail(1, [390, 10], [396, 10]);
  index.add(a);
  index.takeFresh();
  a.points.push(404, 10);
  index.add(a);
  const fresh = index.takeFresh().map(({ cell, runs: r }) => [cell.cx, cell.cy, r.map((x) => [x.from, x.to])]);
  assert.deepEqual(fresh.sort(), [[0, 0, [[1, 1]]], [1, 0, [[1, 1]]]]);
  assert.deepEqual(index.takeFresh(), []);
  assert.deepEqual(runs(index.cell(0, 0)), [[1, 0, 1]]);
});

test('a segment spanning a huge distance is skipped, not filed under thousands of cells', () => {
  const index = new TrailIndex(400, 2.5);
  index.add(trail(1, [0, 0], [1e9, 1e9], [1e9 + 3, 1e9]));
  assert.equal(index.skippedSegments, 1);
  assert.equal(index.segments, 1);
  assert.ok(index.cells.size <= 4);
});
