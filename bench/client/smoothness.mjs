// How evenly the own head (and with it the camera) moves from frame to frame
// when updates arrive with jitter. For every drawn frame: the distance the
// camera moved divided by the ideal distance (speed × frame time), so 1 is
// perfect and 0 a frame that did not move.
//
// 1. Simulated at 60 and 144 Hz with the page's own modules: the playout of
//    this tree against the client at the given commit ("before", default the
//    last commit before the playout: git show <commit>:client/js/world.js).
// 2. Measured in headless Chromium (which draws at its own rate, about 60 Hz)
//    from the page's ?trace of drawn frames, with a stand-in server sending
//    jittered updates.
//
//   npm ci --prefix tests/browser
//   node bench/client/smoothness.mjs [--before <commit>] [--seconds 10]

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseMessage } from '../../client/js/parser.js';
import { World } from '../../client/js/world.js';
import { Playout, headAt, STEP_MS } from '../../client/js/playout.js';
import { launchChromium } from '../../tests/browser/chromium.mjs';
import { startStandIn, welcome, snapshot, streamUpdates, worldUpdate } from '../../tests/browser/standin.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const before = option('--before', 'b1a3686');
const seconds = Number(option('--seconds', '10'));
const STEP_UNITS = 3.77;
const WARM_UP_MS = 2000;

function lcg(seed) {
  let s = seed;
  return () => (s = (s * 1103515245 + 12345) % 2147483648) / 2147483648;
}

// Updates k = 0, 1, … due every 29 ms, arriving ±jitter later, in order.
function arrivals(jitterMs, durationMs, seed = 7) {
  const random = lcg(seed);
  const times = [];
  let last = 0;
  for (let k = 0; k * STEP_MS < durationMs; k++) {
    last = Math.max(last, 100 + k * STEP_MS + (random() * 2 - 1) * jitterMs);
    times.push(last);
  }
  return times;
}

const updateText = (k) => worldUpdate([{ id: 1, x: (k * STEP_UNITS).toFixed(2), y: 0 }]);

function summary(ratios) {
  const sorted = [...ratios].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const still = ratios.filter((r) => r < 0.05).length / ratios.length;
  return `${sorted[0].toFixed(2)} | ${at(0.01).toFixed(2)} | ${at(0.99).toFixed(2)} | ${sorted.at(-1).toFixed(2)} | ${(100 * still).toFixed(1)} %`;
}

// Frame-by-frame camera x of a simulated page: `draw(now)` gives the x after
// all arrivals up to `now` were handed to `receive` (null before the first).
function simulate({ hz, jitterMs, receive, draw }) {
  const times = arrivals(jitterMs, seconds * 1000 + WARM_UP_MS);
  const frame = 1000 / hz;
  const ratios = [];
  let next = 0;
  let lastX = null;
  for (let now = 100; now < times.at(-1); now += frame) {
    while (next < times.length && times[next] <= now) receive(next, times[next++]);
    const x = draw(now);
    if (x === null) continue;
    if (lastX !== null && now > WARM_UP_MS) ratios.push((x - lastX) / ((STEP_UNITS * frame) / STEP_MS));
    lastX = x;
  }
  return ratios;
}

// The page before: each head slides from where it was drawn towards its
// newest position over the measured update interval.
async function beforeFactory() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'grellow-before-'));
  fs.writeFileSync(path.join(dir, 'world.mjs'), execFileSync('git', ['show', `${before}:client/js/world.js`]));
  const old = await import(path.join(dir, 'world.mjs'));
  fs.rmSync(dir, { recursive: true });
  return () => {
    const world = new old.World();
    world.apply(parseMessage(welcome(1)).value, 0);
    return {
      receive: (k, now) => world.apply(parseMessage(updateText(k)).value, now),
      draw: (now) => (world.ownPlayer ? old.headPosition(world.ownPlayer, now, world.stepInterval)[0] : null),
    };
  };
}

// The page now: numbered updates played out 1.5 steps in the past.
function afterFactory() {
  const world = new World();
  const playout = new Playout();
  world.apply(parseMessage(welcome(1)).value, 0);
  return {
    receive: (k, now) => {
      const message = parseMessage(updateText(k)).value;
      const positions = new Map([[1, { x: message.players[0].pos[0], y: 0, alive: true }]]);
      playout.push({ update: true, message, positions }, now);
    },
    draw: (now) => {
      for (const entry of playout.take(now)) world.apply(entry.message, now);
      return world.ownPlayer ? headAt(world.ownPlayer, playout.nextPositions(), playout.fraction)[0] : null;
    },
  };
}

async function inChromium(browser, jitterMs) {
  const standIn = await startStandIn((socket) => {
    socket.send(welcome(1));
    socket.send(snapshot());
    socket.stop = streamUpdates(socket, (k) => [{ id: 1, x: (k * STEP_UNITS).toFixed(2), y: 0 }], { jitterMs });
    socket.on('close', () => socket.stop());
  });
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  await context.addInitScript(() => localStorage.setItem('grellow-help-seen', 'yes'));
  const page = await context.newPage();
  await page.goto(standIn.pageUrl('&trace'));
  await page.waitForTimeout(WARM_UP_MS + seconds * 1000);
  const trace = await page.evaluate(() => globalThis.grellowTrace);
  await context.close();
  await standIn.close();
  const start = trace[0][0] + WARM_UP_MS;
  const ratios = [];
  const gaps = [];
  for (let i = 1; i < trace.length; i++) {
    if (trace[i][0] < start) continue;
    const dt = trace[i][0] - trace[i - 1][0];
    gaps.push(dt);
    ratios.push((trace[i][1] - trace[i - 1][1]) / ((STEP_UNITS * dt) / STEP_MS));
  }
  const hz = 1000 / [...gaps].sort((a, b) => a - b)[Math.floor(gaps.length / 2)];
  return { hz, ratios };
}

console.log(`${seconds} s judged after ${WARM_UP_MS / 1000} s; load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log('\n| client | frames | arrival jitter | min | 1st pct | 99th pct | max | frames not moving |');
console.log('|---|---|---|---:|---:|---:|---:|---:|');
const makeBefore = await beforeFactory();
for (const [hz, jitterMs] of [[60, 8], [60, 15], [144, 8], [144, 15]]) {
  for (const [label, make] of [[`before (${before})`, makeBefore], ['now', afterFactory]]) {
    console.log(`| ${label} | ${hz} Hz simulated | ±${jitterMs} ms | ${summary(simulate({ hz, jitterMs, ...make() }))} |`);
  }
}
const browser = await launchChromium();
for (const jitterMs of [8, 15]) {
  const { hz, ratios } = await inChromium(browser, jitterMs);
  console.log(`| now | Chromium, ${hz.toFixed(0)} Hz | ±${jitterMs} ms | ${summary(ratios)} |`);
}
await browser.close();
