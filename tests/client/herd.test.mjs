import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nearestLiving, herdBand, edgePoint, pointerPoint } from '../../client/js/herd.js';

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

test('the pointer is pulled in along its direction to clear the HUD, or slides along the edge, never onto the own head', () => {
  const screen = { width: 390, height: 844 };
  const options = { inset: 40, size: { width: 40, height: 40 }, minRadius: 60 };
  const board = { left: 230, top: 8, right: 382, bottom: 130 };
  const notice = { left: 40, top: 250, right: 350, bottom: 380 };
  const cases = [
    ['straight down: nothing in the way', 0, 1, [], { x: 195, y: 804 }],
    ['up: beyond the notice, the way is clear', 0, -1, [board, notice], { x: 195, y: 40 }],
    ['up, the notice reaching the top: just below it', 0, -1, [{ ...notice, top: 0, bottom: 340 }], { x: 195, y: 360 }],
    ['up and right: clear of the board', 1, -3, [board], null],
    ['up and right, across a notice that reaches the edge: slides down the edge', 2, -1, [{ left: 8, top: 275, right: 382, bottom: 382 }], { x: 350, y: 404 }],
    // A player on the screen 200 px down: the pointer stops short of it, never at the edge beyond.
    ['down, to a player on the screen', 0, 1, [], { x: 195, y: 586 }, 164],
    ['down, to a player on the screen behind the map: just short of the map', 0, 1, [{ left: 100, top: 560, right: 300, bottom: 700 }], { x: 195, y: 538 }, 164],
    ['up, to a player on the screen under the notice: beyond it, still on its line', 0, -1, [{ left: 0, top: 200, right: 390, bottom: 400 }], { x: 195, y: 180 }, 164],
  ];
  for (const [label, dx, dy, obstacles, expected, reach] of cases) {
    const at = pointerPoint(dx, dy, screen, { ...options, obstacles, reach });
    if (expected) assert.ok(Math.abs(at.x - expected.x) < 2.1 && Math.abs(at.y - expected.y) < 2.1, `${label}: ${JSON.stringify(at)}`);
    const box = { left: at.x - 20, right: at.x + 20, top: at.y - 20, bottom: at.y + 20 };
    for (const o of obstacles) assert.ok(box.bottom <= o.top || box.top >= o.bottom || box.right <= o.left || box.left >= o.right, `${label}: ${JSON.stringify(box)} covers ${JSON.stringify(o)}`);
    // Along the direction asked for, unless it had to slide.
    if (!label.includes('slides')) assert.ok(Math.abs(Math.atan2(at.y - 422, at.x - 195) - Math.atan2(dy, dx)) < 1e-9, label);
  }
});
