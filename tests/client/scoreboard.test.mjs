import { test } from 'node:test';
import assert from 'node:assert/strict';
import { scoreboardRows } from '../../client/js/scoreboard.js';

const players = (scores) => scores.map((score, i) => ({ id: i + 1, score, alive: true, color: '#ff0000' }));

test('equal scores share a rank, ties are listed by id', () => {
  const rows = scoreboardRows(players([3, 7, 3, 0, 7]), 3);
  assert.deepEqual(
    rows.map((r) => [r.id, r.rank, r.own]),
    [[2, 1, false], [5, 1, false], [1, 3, false], [3, 3, true], [4, 5, false]],
  );
});

test('the best ten are shown, and the own row with its rank wherever it stands', () => {
  const fifty = players(Array.from({ length: 50 }, (_, i) => 50 - i)); // id n has score 51 - n
  const cases = [
    ['own row among the best', 4, 10, null],
    ['own row last of the best', 10, 10, null],
    ['own row just below', 11, 11, 11],
    ['own row at the bottom', 50, 11, 50],
    ['no own player', 99, 10, null],
  ];
  for (const [label, ownId, length, apartRank] of cases) {
    const rows = scoreboardRows(fifty, ownId);
    assert.equal(rows.length, length, label);
    assert.deepEqual(rows.slice(0, 10).map((r) => r.rank), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], label);
    const apart = rows.filter((r) => r.apart);
    assert.deepEqual(apart.map((r) => r.rank), apartRank === null ? [] : [apartRank], label);
    if (apartRank !== null) assert.ok(apart[0].own, label);
  }
});

test("a living player's row carries this life's points; a dead one's, or one first seen alive, none", () => {
  const rows = scoreboardRows(
    [
      { id: 1, score: 40, lifeStartScore: 38, alive: true, name: 'Ada' },
      { id: 2, score: 12, lifeStartScore: 12, alive: false },
      { id: 3, score: 5, lifeStartScore: null, alive: true },
    ],
    2,
  );
  assert.deepEqual(rows.map((r) => [r.id, r.score, r.life, r.name]), [[1, 40, 2, 'Ada'], [2, 12, null, null], [3, 5, null, null]]);
});
