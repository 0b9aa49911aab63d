import { test } from 'node:test';
import assert from 'node:assert/strict';
import { headOpacity, labelOrder, placeLabels, DEAD_FADE_MS } from '../../client/js/labels.js';

test('a dead head is dimmed, then fades out; one dead before the page came is not drawn', () => {
  assert.equal(headOpacity({ alive: true, diedAt: null }, 0), 1);
  assert.equal(headOpacity({ alive: false, diedAt: 1000 }, 1000), 0.4);
  assert.ok(Math.abs(headOpacity({ alive: false, diedAt: 1000 }, 1000 + DEAD_FADE_MS / 2) - 0.2) < 1e-9);
  assert.equal(headOpacity({ alive: false, diedAt: 1000 }, 1000 + DEAD_FADE_MS), 0);
  assert.equal(headOpacity({ alive: false, diedAt: -Infinity }, 0), 0);
});

test('names are offered a place: the own, the killer, the leaders, then by distance', () => {
  const heads = [
    { id: 1, x: 0, y: 0, score: 0, alive: true },
    { id: 2, x: 300, y: 0, score: 0, alive: true },
    { id: 3, x: 10, y: 0, score: 0, alive: true },
    { id: 4, x: 900, y: 0, score: 9, alive: true },
    { id: 5, x: 800, y: 0, score: 20, alive: false },
    { id: 6, x: 700, y: 0, score: 5, alive: true },
    { id: 7, x: 600, y: 0, score: 4, alive: true },
    { id: 8, x: 500, y: 0, score: 1, alive: true },
  ];
  const order = labelOrder(heads, { ownId: 2, killer: 8, centre: { x: 0, y: 0 } }).map((h) => h.id);
  // Leaders among the living: 4, 6, 7; a dead high score is no leader.
  assert.deepEqual(order, [2, 8, 4, 6, 7, 1, 3, 5]);
});

test('a name goes up only clear of the HUD and of the names placed before it', () => {
  const box = (left, top, width = 40) => ({ left, top, right: left + width, bottom: top + 14 });
  const labels = [
    { id: 1, box: box(100, 100) },
    { id: 2, box: box(120, 105) }, // runs into 1
    { id: 3, box: box(100, 10) }, // under the notice
    { id: 4, box: box(200, 100) },
    { id: 5, box: box(141, 100) }, // fits between 1 and 4
  ];
  const notice = { left: 50, top: 0, right: 300, bottom: 40 };
  assert.deepEqual([...placeLabels(labels, [notice])], [1, 4, 5]);
});
