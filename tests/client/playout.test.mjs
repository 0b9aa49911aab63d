import { test } from 'node:test';
import assert from 'node:assert/strict';
import { StepClock, Playout, headAt, STEP_MS, DELAY_STEPS, MAX_EXTRAPOLATION_STEPS } from '../../client/js/playout.js';

// A repeatable random source.
function lcg(seed) {
  let s = seed;
  return () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
}

// How far the drawn time moves per frame, relative to the ideal, over ten
// seconds of updates arriving with ±jitterMs, drawn at `hz`.
function frameSteps({ jitterMs, hz, intervalMs = STEP_MS, seed = 1 }) {
  const random = lcg(seed);
  const clock = new StepClock();
  const arrivals = Array.from({ length: 345 }, (_, i) => 100 + i * intervalMs + (random() * 2 - 1) * jitterMs).sort((a, b) => a - b);
  const frame = 1000 / hz;
  const ratios = [];
  let next = 0;
  let last = null;
  for (let now = 100; now < 10000; now += frame) {
    while (next < arrivals.length && arrivals[next] <= now) clock.arrived(next, arrivals[next++]);
    const pos = clock.position(now);
    // Judged after two seconds, once the fit has settled.
    if (last !== null && now > 2100) ratios.push((pos - last) / (frame / intervalMs));
    last = pos;
  }
  return { min: Math.min(...ratios), max: Math.max(...ratios) };
}

test('the drawn time moves evenly under jittered arrivals at 60 and 144 Hz', () => {
  const cases = [
    { jitterMs: 8, hz: 60 },
    { jitterMs: 15, hz: 144 },
    { jitterMs: 15, hz: 60, intervalMs: 31 }, // a server that steps a little slow
  ];
  for (const c of cases) {
    const { min, max } = frameSteps(c);
    assert.ok(min > 0.95 && max < 1.05, `${JSON.stringify(c)}: frames moved ${min.toFixed(3)}–${max.toFixed(3)} of the ideal`);
  }
});

test('the drawn time runs one and a half steps behind the arrivals, and catches up at once after a pause', () => {
  const clock = new StepClock();
  for (let i = 0; i < 40; i++) clock.arrived(i, 1000 + i * STEP_MS);
  const now = 1000 + 39 * STEP_MS;
  assert.ok(Math.abs(clock.position(now) - (39 - DELAY_STEPS)) < 1e-6);
  // The server stalls for a second, then goes on numbering where it was.
  const resumed = now + 1000;
  clock.arrived(40, resumed);
  assert.ok(Math.abs(clock.position(resumed) - (40 - DELAY_STEPS)) < 1e-6);
});

const entry = (update, extra = {}) => ({ update, positions: new Map(), ...extra });

test('updates are due at their number, other messages with the update they came before', () => {
  const clock = { arrived() {}, position: (now) => now };
  const playout = new Playout(clock);
  const welcome = entry(false, { name: 'welcome' });
  playout.push(welcome, 0);
  const u0 = entry(true, { name: 'u0' });
  playout.push(u0, 0);
  playout.push(entry(false, { name: 'hint' }), 0);
  playout.push(entry(true, { name: 'u1' }), 0);
  const names = (list) => list.map((e) => e.name);
  assert.deepEqual(names(playout.take(-0.5)), ['welcome']);
  assert.deepEqual(names(playout.take(0.5)), ['u0', 'hint']);
  assert.equal(playout.fraction, 0.5);
  assert.equal(playout.nextPositions(), playout.entries[0].positions, 'update 1 is here to slide towards');
  assert.deepEqual(names(playout.take(1)), ['u1']);
  assert.equal(playout.nextPositions(), null);
});

test('a snapshot still being parsed holds everything behind it', () => {
  const clock = { arrived() {}, position: () => 100 };
  const playout = new Playout(clock);
  const snapshot = entry(false, { ready: false, name: 'snapshot' });
  playout.push(snapshot, 0);
  for (let i = 0; i < 20; i++) playout.push(entry(true, { name: `u${i}` }), 0);
  assert.deepEqual(playout.take(0), []);
  assert.equal(playout.nextPositions(), null);
  snapshot.ready = true;
  assert.equal(playout.take(0).length, 21);
});

test('a page that draws no frames still applies all but the last few updates', () => {
  const clock = { arrived() {}, position: () => -Infinity };
  const playout = new Playout(clock);
  for (let i = 0; i < 30; i++) playout.push(entry(true), 0);
  assert.ok(playout.tooLong);
  playout.take(0);
  assert.ok(!playout.tooLong);
  assert.ok(playout.backlog <= 8 && playout.backlog > 0);
});

test('heads slide between updates, carry on briefly when one is late, and jump on respawn; a death is no stop', () => {
  const p = { id: 1, x: 10, y: 0, prevX: 6, prevY: 0, alive: true };
  const next = new Map([[1, { x: 14, y: 2, alive: true }]]);
  const cases = [
    ['halfway to the next update', p, next, 0.5, [12, 1]],
    ['never past the next update', p, next, 1.7, [14, 2]],
    ['late: along the last step', p, null, 0.5, [12, 0]],
    ['late for long: stops after a while', p, null, 10, [10 + 4 * MAX_EXTRAPOLATION_STEPS, 0]],
    ['respawned far away', p, new Map([[1, { x: 900, y: 900, alive: true }]]), 0.5, [10, 0]],
    ['dies in the next update: slides on to where it died', p, new Map([[1, { x: 14, y: 2, alive: false }]]), 0.5, [12, 1]],
    ['dead', { ...p, alive: false }, null, 0.5, [10, 0]],
    ['just respawned, no step yet', { ...p, prevX: undefined, prevY: undefined }, null, 0.5, [10, 0]],
  ];
  for (const [label, player, to, fraction, expected] of cases) assert.deepEqual(headAt(player, to, fraction), expected, label);
});
