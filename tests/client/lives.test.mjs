import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BestLife, lifeLength, BEST_LIFE_KEY } from '../../client/js/lives.js';
import { cleanNickname, storedNickname, storeNickname, NICKNAME_KEY } from '../../client/js/nickname.js';
import { CameraFollow, CameraGlide, watchChoices, CRASH_VIEW_MS, GLIDE_MS } from '../../client/js/camerafollow.js';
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

test('the camera: own head while alive, the crash for a moment, then the killer, the leader or the nearest, chosen with ← →', () => {
  const players = (list) => new Map(list.map((p) => [p.id, { x: 0, y: 0, ...p }]));
  const world = {
    ownId: 1,
    lastDeath: { at: 1000, killer: 7 },
    players: players([{ id: 1, alive: false, score: 50 }, { id: 7, alive: true, score: 1, x: 500 }, { id: 3, alive: true, score: 9, x: 900 }, { id: 4, alive: true, score: 9, x: 50 }]),
    get ownPlayer() {
      return this.players.get(1);
    },
  };
  const camera = new CameraFollow();
  const after = 1000 + CRASH_VIEW_MS;
  const at = (now) => camera.followed(world, now);
  assert.deepEqual(at(1100), { id: 1, role: null }, 'the crash first');
  assert.deepEqual(at(after), { id: 7, role: 'killer' });
  assert.deepEqual(watchChoices(world), [{ id: 7, role: 'killer' }, { id: 3, role: 'leader' }, { id: 4, role: 'nearest' }], 'the leader ties by id, the dead own player left out');
  camera.choose(world, after, -1);
  assert.deepEqual(at(after), { id: 4, role: 'nearest' }, '← from the first goes round to the last');
  camera.choose(world, after, 1);
  camera.choose(world, after, 1);
  assert.deepEqual(at(after), { id: 3, role: 'leader' });
  world.players.get(3).alive = false;
  assert.deepEqual(at(after), { id: 4, role: 'leader' }, 'the role chosen stays: the next leader');
  camera.choose(world, after, 1);
  assert.deepEqual(at(after), { id: 7, role: 'killer' }, 'the leader is also the nearest: it comes once');
  world.players.get(3).alive = true;
  world.lastDeath.killer = 1;
  assert.deepEqual(at(after), { id: 3, role: 'leader' }, 'an own trail: no killer to watch');
  world.players.get(1).alive = true;
  assert.deepEqual(at(after), { id: 1, role: null }, 'alive again');
  camera.choose(world, after, 1);
  assert.deepEqual(at(after), { id: 1, role: null }, 'the arrows only steer while alive');
});

test('the camera glides from one watched player to another, and cuts back to the own head at a new life', () => {
  const glide = new CameraGlide();
  assert.deepEqual(glide.move({ x: 0, y: 0 }, 1, 1, 0), [0, 0]);
  assert.deepEqual(glide.move({ x: 1000, y: 0 }, 7, 1, 100), [0, 0]);
  assert.deepEqual(glide.move({ x: 1000, y: 0 }, 7, 1, 100 + GLIDE_MS / 2), [500, 0]);
  assert.deepEqual(glide.move({ x: 1000, y: 0 }, 7, 1, 100 + GLIDE_MS), [1000, 0]);
  assert.deepEqual(glide.move({ x: 3000, y: 0 }, 3, 1, 1000), [1000, 0]);
  assert.deepEqual(glide.move({ x: -40, y: 20 }, 1, 1, 1010), [-40, 20], 'the own head at once, not somewhere between');
});

test('frames per second count the frames of the last second', () => {
  const rate = new FrameRate();
  let fps = 0;
  for (let t = 0; t <= 3000; t += 1000 / 60) fps = rate.frame(t);
  assert.ok(fps >= 60 && fps <= 61, String(fps));
});
