import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseSnapshot, prepareSnapshot, isSnapshot } from '../../client/js/snapshot.js';
import { parseMessage } from '../../client/js/parser.js';
import { TrailIndex, INDEX_MARGIN } from '../../client/js/trailindex.js';
import { CELL_SIZE, World } from '../../client/js/world.js';

// The trails of a parsed snapshot as plain objects.
function trails(result) {
  const out = [];
  let start = 0;
  for (let i = 0; i < result.ids.length; i++) {
    const p = Array.from(result.points.subarray(start, result.ends[i]));
    out.push({ id: result.ids[i], color: result.colors[i], blockX: result.blockX[i], blockY: result.blockY[i], p });
    start = result.ends[i];
  }
  return out;
}

// What the general parser makes of the same text.
const expected = (text) =>
  parseMessage(text).value.newTrails.map((t) => ({ id: t.id, color: t.color, blockX: t.blockX, blockY: t.blockY, p: t.p.flat() }));

test('snapshots in the server layout read exactly as the general parser reads them', () => {
  const numbers = ['0', '0.01', '-0.5', '123.45', '12345.7', '999999', '1e+06', '-1.23457e+06', '3.4e-05', '1.5', '-400', '1234567890123456789'];
  const cases = [
    ['no trails', '({newTrails: []})'],
    ['one point', "({newTrails: [{id:1,color:'#00ff07',blockX:0,blockY:0,p:[[0,0]]}]})"],
    [
      'every number form',
      `({newTrails: [{id:4294967295,color:'#ABCdef',blockX:-25,blockY:3,p:[${numbers.map((n, i) => `[${n},${numbers[numbers.length - 1 - i]}]`).join(',')}]},{id:2,color:'#0000ff',blockX:1,blockY:-1,p:[[400.5,-2.2],[404,-2.2]]}]})`,
    ],
  ];
  for (const [label, text] of cases) {
    assert.ok(isSnapshot(text), label);
    const result = parseSnapshot(text);
    assert.ok(result.ok, label);
    assert.deepEqual(trails(result), expected(text), label);
  }
});

test('other layouts still parse, items that are not whole trails are left out, non-snapshots fail', () => {
  const spaced = "({ newTrails : [ {id:1, color:'#ff0000', blockX:0, blockY:0, p:[ [1,2] , [3,4] ]} ] })";
  assert.deepEqual(trails(parseSnapshot(spaced)), [{ id: 1, color: '#ff0000', blockX: 0, blockY: 0, p: [1, 2, 3, 4] }]);

  const mixed = "({newTrails: [{id:1,color:'red',blockX:0,blockY:0,p:[[1,2]]},{id:'x',p:[[1,2]]},{id:3,p:[]},5,{id:4,color:'#00ff07',blockX:0,blockY:0,p:[[5,6]]}]})";
  const result = parseSnapshot(mixed);
  assert.deepEqual(trails(result).map((t) => [t.id, t.color]), [[1, null], [4, '#00ff07']]);
  assert.equal(result.rejected, 3);

  for (const text of ['({newTrails: [', '({newTrails: 5})', "({newTrails: [{id:1,color:'#ff0000',blockX:0,blockY:0,p:[[1,2]]}]}) x"]) {
    assert.equal(parseSnapshot(text).ok, false, text);
  }
});

test('the cells a snapshot comes with match indexing its trails in place', () => {
  const text =
    "({newTrails: [{id:7,color:'#ff0000',blockX:0,blockY:0,p:[[1,1],[390,1],[410,1],[410,380],[-5,-5]]},{id:8,color:'#00ff07',blockX:0,blockY:0,p:[[10,10],[14,10]]}]})";
  const result = prepareSnapshot(text);
  const world = new World();
  const loaded = world.loadSnapshot(result);
  const adopted = new TrailIndex(CELL_SIZE, INDEX_MARGIN);
  adopted.addTables(result.cells, loaded);
  const direct = new TrailIndex(CELL_SIZE, INDEX_MARGIN);
  for (const trail of loaded) direct.add(trail);
  // Asked cell by cell, as the renderer asks for the cells on screen.
  const runs = (index) =>
    Object.fromEntries([...direct.cells.values()].map(({ cx, cy }) => [`${cx},${cy}`, index.cell(cx, cy).runs.list.map((r) => [r.trail.id, r.from, r.to])]));
  assert.deepEqual(runs(adopted), runs(direct));
  assert.equal(adopted.cells.size, direct.cells.size);
  assert.equal(world.totalPoints, 7);

  // A snapshot trail that goes on growing, and its index with it.
  world.apply(parseMessage('({players: [], newTrails: [{id:8,blockX:0,blockY:0,p:[[18,10]]}]})').value, 0);
  assert.deepEqual(world.trails.get(8).points, [10, 10, 14, 10, 18, 10]);
  for (const trail of world.takeTouchedTrails()) adopted.add(trail);
  assert.deepEqual(adopted.cell(0, 0).runs.list.filter((r) => r.trail.id === 8).map((r) => [r.from, r.to]), [[0, 1]]);
});
