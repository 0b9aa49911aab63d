import { test } from 'node:test';
import assert from 'node:assert/strict';
import { askLobby, WorldFinder, EVERY_WORLD_FULL } from '../../client/js/lobby.js';
import { MAX_FAILURES } from '../../client/js/connection.js';

const page = new URL('https://example.test/?world=red');
const reply = (status, body) => async () => ({
  status,
  ok: status >= 200 && status < 300,
  json: async () => (typeof body === 'string' ? JSON.parse(body) : body),
});

test('the lobby\'s answers: a world, every world full, no lobby, or nothing usable', async () => {
  const cases = [
    ['a world', reply(200, { world: 'blue', url: 'wss://example.test/w/blue/' }), { world: 'blue', url: 'wss://example.test/w/blue/', notice: null }],
    ['a world with a notice', reply(200, { world: 'blue', url: 'wss://example.test/w/blue/', notice: 'red is full' }), { world: 'blue', url: 'wss://example.test/w/blue/', notice: 'red is full' }],
    ['every world full', reply(503, { full: true, message: 'Every world is full' }), { full: true, message: 'Every world is full' }],
    ['every world full, in no words', reply(503, { full: true }), { full: true, message: EVERY_WORLD_FULL }],
    ['served by a world itself', reply(404, ''), { none: true }],
  ];
  for (const [label, fetch, expected] of cases) assert.deepEqual(await askLobby(page, {}, fetch), expected, label);

  const unusable = [
    ['unreachable', async () => { throw new TypeError('Failed to fetch'); }],
    ['not JSON', reply(200, '<html>')],
    ['no world', reply(200, {})],
    ['an unencrypted socket for an https page', reply(200, { world: 'blue', url: 'ws://example.test/w/blue/' })],
    ['a proxy\'s error', reply(502, '')],
    ['503 without full', reply(503, { message: 'busy' })],
  ];
  for (const [label, fetch] of unusable) assert.ok((await askLobby(page, {}, fetch)).error, label);
});

test('the question names the friend\'s world and the world that could not be used', async () => {
  const asked = [];
  const fetch = async (url) => (asked.push(url), reply(404)());
  await askLobby(page, { world: 'red', refused: 'blue' }, fetch);
  assert.deepEqual(asked, ['https://example.test/where?world=red&refused=blue']);
});

// A finder whose lobby gives the answers queued in `answers` (and then none),
// on a clock the test moves.
function finderHarness(answers) {
  let clock = 0;
  const timers = [];
  const events = [];
  const asked = [];
  const finder = new WorldFinder(
    (params) => (asked.push(params), answers.length ? Promise.resolve(answers.shift()) : new Promise(() => {})),
    {
      onWorld: (a) => events.push(`world ${a.world}`),
      onFull: (message, at) => events.push(`full ${at}`),
      onWaiting: (at) => events.push(`waiting ${at}`),
      onFailed: () => events.push('failed'),
    },
    {
      timers: { setTimeout: (fn, ms) => timers.push({ fn, at: clock + ms }) - 1, clearTimeout: (id) => id !== null && (timers[id].fn = null) },
      now: () => clock,
      random: () => 1,
    },
  );
  const settle = () => new Promise((r) => setImmediate(r));
  // Fires every timer in order, letting each question be answered.
  const runOut = async () => {
    await settle();
    for (;;) {
      const due = timers.filter((t) => t.fn).sort((a, b) => a.at - b.at)[0];
      if (!due) return;
      clock = due.at;
      const fn = due.fn;
      due.fn = null;
      fn();
      await settle();
    }
  };
  return { finder, events, asked, runOut, now: () => clock };
}

test('the finder asks again, ever less often, until the lobby names a world', async () => {
  const full = { full: true, message: 'Every world is full' };
  const h = finderHarness([full, { error: 'x' }, full, { world: 'green', url: 'wss://example.test/w/green/' }]);
  h.finder.find({ refused: 'blue' });
  await h.runOut();
  assert.deepEqual(h.events, ['full 1000', 'waiting 2000', 'full 4000', 'world green']);
  assert.ok(h.asked.every((p) => p.refused === 'blue'), 'every question names the world that failed');
});

test('the finder gives up on a lobby that never answers, but not on full worlds', async () => {
  const silent = finderHarness(Array.from({ length: MAX_FAILURES }, () => ({ error: 'x' })));
  silent.finder.find();
  await silent.runOut();
  assert.equal(silent.events.at(-1), 'failed');
  assert.equal(silent.asked.length, MAX_FAILURES);

  const full = finderHarness(Array.from({ length: MAX_FAILURES * 2 }, () => ({ full: true, message: '' })));
  full.finder.find();
  await full.runOut();
  assert.ok(!full.events.includes('failed'));
  assert.equal(full.asked.length, MAX_FAILURES * 2 + 1, 'still asking');
});

test('a new search drops the answer to the question before it', async () => {
  let answerFirst;
  const events = [];
  const answers = [new Promise((r) => (answerFirst = r)), Promise.resolve({ world: 'green', url: 'wss://example.test/w/green/' })];
  const finder = new WorldFinder(() => answers.shift(), { onWorld: (a) => events.push(a.world) }, { timers: { setTimeout() {}, clearTimeout() {} } });
  finder.find({ refused: 'blue' });
  finder.find({});
  answerFirst({ world: 'blue', url: 'wss://example.test/w/blue/' });
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(events, ['green']);
});

test('worlds named one after another that turn the page away are asked about ever less often, until it plays', async () => {
  const blue = { world: 'blue', url: 'wss://example.test/w/blue/' };
  const h = finderHarness([blue, blue, blue, blue]);
  const askedAt = [];
  h.finder.ask = ((ask) => (params) => (askedAt.push(h.now()), ask(params)))(h.finder.ask);
  // Each world named at once turns the page away (a 1013), and the page asks again.
  h.finder.handlers.onWorld = () => h.finder.find({ refused: 'blue' });
  h.finder.find({});
  await h.runOut();
  assert.deepEqual(askedAt, [0, 1000, 3000, 7000, 15000]);
  h.finder.settled();
  h.finder.find({});
  assert.equal(askedAt.length, 6, 'once the page played, the lobby is asked at once');
});
