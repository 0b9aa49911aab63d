import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nearestLiving, herdBand, edgePoint } from '../../client/js/herd.js';

test('the nearest other living player, dead ones and oneself left out', () => {
  const own = { id: 1, x: 100, y: 100, alive: true };
  const players = [
    own,
    { id: 2, x: 110, y: 100, alive: false },
    { id: 3, x: 400, y: 500, alive: true },
    { id: 4, x: -200, y: -300, alive: true },
  ];
  const found = nearestLiving(players, own);
  assert.equal(found.player.id, 3);
  assert.deepEqual([found.dx, found.dy, found.distance], [300, 400, 500]);
  assert.equal(nearestLiving([own, players[1]], own), null);
});

test('bands follow the server: a warning past 400, out of reach past 800', () => {
  const cases = [[0, 'near'], [400, 'near'], [400.01, 'far'], [800, 'far'], [800.01, 'beyond']];
  for (const [distance, band] of cases) assert.equal(herdBand(distance), band, String(distance));
});

test('the pointer sits where the direction leaves the inset screen', () => {
  const cases = [
    ['right', 1, 0, { x: 970, y: 300 }],
    ['up', 0, -5, { x: 500, y: 30 }],
    ['down-left, steep', -1, 2, { x: 365, y: 570 }],
    ['into a corner', 470, 270, { x: 970, y: 570 }],
  ];
  for (const [label, dx, dy, expected] of cases) {
    const at = edgePoint(dx, dy, 1000, 600, 30);
    assert.ok(Math.abs(at.x - expected.x) < 1e-9 && Math.abs(at.y - expected.y) < 1e-9, `${label}: ${JSON.stringify(at)}`);
  }
});
