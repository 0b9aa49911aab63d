import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BestLife, lifeLength, BEST_LIFE_KEY } from '../../client/js/lives.js';
import { cleanNickname, storedNickname, storeNickname, NICKNAME_KEY } from '../../client/js/nickname.js';
import { followedId, CRASH_VIEW_MS } from '../../client/js/camerafollow.js';
import { FrameRate } from '../../client/js/meter.js';

const memoryStorage = (items = {}) => ({
  items,
  getItem: (k) => (k in items ? items[k] : null),
  setItem: (k, v) => (items[k] = String(v)),
  removeItem: (k) => delete items[k],
});

test('life lengths read as a player says them', () => {
  const cases = [[180, '0.2 s'], [9940, '9.9 s'], [12500, '12 s'], [185000, '3 min 05 s'], [-5, '0.0 s']];
  for (const [ms, words] of cases) assert.equal(lifeLength(ms), words, String(ms));
});

test('the best life: more points wins, then the longer life; kept in storage, spoilt storage ignored', () => {
  const storage = memoryStorage({ [BEST_LIFE_KEY]: '{not json' });
  const best = new BestLife(storage);
  assert.equal(best.best, null);
  assert.equal(best.offer({ points: 2, ms: 5000 }), true);
  assert.equal(best.offer({ points: 1, ms: 90000 }), false);
  assert.equal(best.offer({ points: 2, ms: 6000 }), true);
  assert.deepEqual(new BestLife(storage).best, { points: 2, ms: 6000 });
  const blocked = { getItem: () => { throw new Error('blocked'); }, setItem: () => { throw new Error('blocked'); } };
  assert.equal(new BestLife(blocked).offer({ points: 0, ms: 1 }), true);
});

test('nicknames: trimmed, characters the server refuses dropped, at most 16 characters, kept under grellow.nickname', () => {
  const cases = [
    ['  Ada  ', 'Ada'],
    ['a\u0000b\nc', 'abc'],
    ['ÿ'.repeat(20), 'ÿ'.repeat(16)],
    ['🐑'.repeat(17), '🐑'.repeat(16)],
    ['   ', ''],
    ['<img src=x>', '<img src=x>'],
    ['Ada\u00a0Lovelace\u3000', 'Ada Lovelace'],
    ['\u202eevil\u200b\u2028\ue000', 'evil'],
    ['\u3164\u2800', ''],
    // A joiner holds family and profession emoji together, and nothing else.
    ['Bo 👨\u200d👩\u200d👧', 'Bo 👨\u200d👩\u200d👧'],
    ['👩🏽\u200d🚒 Jo', '👩🏽\u200d🚒 Jo'],
    ['❤️\u200d🔥', '❤️\u200d🔥'],
    ['a\u200db', 'ab'],
    ['🐑\u200d', '🐑'],
    ['x'.repeat(14) + '👨\u200d👩', 'x'.repeat(14) + '👨'],
  ];
  for (const [typed, kept] of cases) assert.equal(cleanNickname(typed), kept, JSON.stringify(typed));
  const storage = memoryStorage();
  storeNickname(storage, 'Ada');
  assert.equal(storage.items[NICKNAME_KEY], 'Ada');
  assert.equal(storedNickname(storage), 'Ada');
  storeNickname(storage, '');
  assert.equal(storedNickname(storage), '');
});

test('the camera: own head while alive, the crash for a moment, then the killer while alive, else the leader', () => {
  const players = (list) => new Map(list.map((p) => [p.id, p]));
  const world = {
    ownId: 1,
    lastDeath: { at: 1000, killer: 7 },
    players: players([{ id: 1, alive: false, score: 50 }, { id: 7, alive: true, score: 1 }, { id: 3, alive: true, score: 9 }, { id: 4, alive: true, score: 9 }]),
    get ownPlayer() {
      return this.players.get(1);
    },
  };
  const after = 1000 + CRASH_VIEW_MS;
  assert.equal(followedId(world, 1100), 1, 'the crash first');
  assert.equal(followedId(world, after), 7, 'the killer');
  world.players.get(7).alive = false;
  assert.equal(followedId(world, after), 3, 'the leader, ties by id, the dead own player left out');
  world.lastDeath.killer = 1;
  world.players.get(7).alive = true;
  assert.equal(followedId(world, after), 3, 'an own trail: the leader');
  world.players.get(1).alive = true;
  assert.equal(followedId(world, after), 1, 'alive again');
});

test('frames per second count the frames of the last second', () => {
  const rate = new FrameRate();
  let fps = 0;
  for (let t = 0; t <= 3000; t += 1000 / 60) fps = rate.frame(t);
  assert.ok(fps >= 60 && fps <= 61, String(fps));
});
