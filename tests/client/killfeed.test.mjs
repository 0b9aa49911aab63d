import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deathLine, feedLines, FEED_MS } from '../../client/js/killfeed.js';

test('a death in words, from the own point of view', () => {
  const death = (id, cause, killer = null) => ({ id, name: `P${id}`, cause, killer, killerName: killer === null ? null : `P${killer}` });
  const cases = [
    [death(2, 'wall', 3), 'P2 hit P3’s trail'],
    [death(2, 'wall', 1), 'P2 hit your trail'],
    [death(1, 'wall', 3), 'You hit P3’s trail'],
    [death(2, 'wall', 2), 'P2 hit their own trail'],
    [death(1, 'wall', 1), 'You hit your own trail'],
    [death(2, 'wall'), 'P2 hit a trail'],
    [death(2, 'herd'), 'P2 strayed too far'],
    [death(1, 'herd'), 'You strayed too far'],
    // The text protocol does not tell how others died.
    [death(2, null), 'P2 is out'],
  ];
  for (const [d, words] of cases) assert.equal(deathLine(d, 1), words);
});

test('lines fade out at the end of their time and then go', () => {
  const deaths = [
    { id: 2, name: 'Bo', cause: 'herd', at: 0 },
    { id: 3, name: 'Cid', cause: 'herd', at: 5000 },
  ];
  const at = (now) => feedLines(deaths, 1, now).map((l) => [l.text, Number(l.opacity.toFixed(2))]);
  assert.deepEqual(at(5000), [['Bo strayed too far', 0.67], ['Cid strayed too far', 1]]);
  assert.deepEqual(at(FEED_MS), [['Cid strayed too far', 1]]);
  assert.deepEqual(at(5000 + FEED_MS), []);
});
