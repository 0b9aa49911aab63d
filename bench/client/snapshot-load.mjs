// How long the page takes to load a big world, in Debian's headless
// Chromium: a stand-in server (tests/browser/standin.mjs) sends the welcome
// and the world of N generated trail points, then a world update or step
// every 29 ms; the page reports when the world is parsed or decoded, indexed
// and taken in (its status attribute loadMs). Under the text protocol the
// world is the trail snapshot and loadMs counts from its arrival; under the
// event protocol it is the world state, and loadMs counts from the end of
// its decoding, so "from send to ready" is the figure that compares the two.
// While it loads, the longest gap between two drawn frames shows whether the
// page stayed responsive.
//
//   npm ci --prefix tests/browser
//   node bench/client/snapshot-load.mjs [points…] [--runs 3] [--protocol text|events|both]
//
// Prints one Markdown table row per size and protocol (medians over the runs),
// with the bytes of the world's message on the wire (the stand-in does not
// compress, nor does the server compress either).

import { launchChromium } from '../../tests/browser/chromium.mjs';
import { startStandIn, welcome, streamUpdates } from '../../tests/browser/standin.mjs';
import { snapshotText } from './worldtext.mjs';
import { welcomeMessage, worldStateMessage, stepMessage } from './worldstate.mjs';
import os from 'node:os';

const args = process.argv.slice(2);
const runsAt = args.indexOf('--runs');
const runs = runsAt >= 0 ? Number(args.splice(runsAt, 2)[1]) : 3;
const protocolAt = args.indexOf('--protocol');
const protocolChoice = protocolAt >= 0 ? args.splice(protocolAt, 2)[1] : 'both';
const protocols = protocolChoice === 'both' ? ['text', 'events'] : [protocolChoice];
const sizes = args.length ? args.map(Number) : [1000000, 2000000];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Steps every 29 ms after the world state, as the server sends them; returns a stop function.
function streamSteps(socket) {
  let step = 0;
  const timer = setInterval(() => {
    if (socket.readyState === socket.OPEN) socket.send(stepMessage(++step));
  }, 29);
  return () => clearInterval(timer);
}

// world: the trail snapshot's text, or the world state's bytes.
async function measure(browser, protocol, world) {
  let sentAt = 0;
  const events = protocol === 'events';
  const standIn = await startStandIn((socket) => {
    socket.send(events ? welcomeMessage() : welcome(1));
    sentAt = Date.now();
    socket.send(world);
    socket.stop = events ? streamSteps(socket) : streamUpdates(socket, () => [{ id: 1, x: 0, y: 0, alive: false }]);
    socket.on('close', () => socket.stop());
  }, { subprotocol: events ? 'grellow.v1' : null });
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  // Every frame's time, from the first on, to find the longest gap.
  await context.addInitScript(() => {
    globalThis.frameTimes = [];
    const tick = (t) => {
      globalThis.frameTimes.push(t);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const page = await context.newPage();
  await page.goto(standIn.pageUrl());
  await page.waitForFunction(() => document.getElementById('status').dataset.loadMs, null, { timeout: 120000, polling: 50 });
  const readyAt = Date.now();
  const result = await page.evaluate(() => {
    const loadMs = Number(document.getElementById('status').dataset.loadMs);
    const times = globalThis.frameTimes;
    const end = performance.now();
    const from = end - loadMs - 200;
    let longest = 0;
    for (let i = 1; i < times.length; i++) if (times[i] > from) longest = Math.max(longest, times[i] - times[i - 1]);
    return { loadMs, longestFrameGapMs: Math.round(longest), trailPoints: Number(document.getElementById('status').dataset.trailPoints) };
  });
  result.sendToReadyMs = readyAt - sentAt;
  await context.close();
  await standIn.close();
  return result;
}

const browser = await launchChromium();
console.log(`Chromium headless, ${os.cpus().length} cores, load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log('| points | protocol | world message MB | loadMs (see above) | from send to ready (ms) | longest frame gap while loading (ms) |');
console.log('|---:|---|---:|---:|---:|---:|');
for (const points of sizes) {
  for (const protocol of protocols) {
    const world = protocol === 'events' ? worldStateMessage(points) : snapshotText(points);
    const results = [];
    for (let run = 0; run < runs; run++) {
      const r = await measure(browser, protocol, world);
      if (r.trailPoints !== points) throw new Error(`the page holds ${r.trailPoints} points, not ${points}`);
      results.push(r);
    }
    const m = (key) => median(results.map((r) => r[key]));
    console.log(`| ${points.toLocaleString('en')} | ${protocol} | ${(world.length / 1e6).toFixed(2)} | ${m('loadMs')} | ${m('sendToReadyMs')} | ${m('longestFrameGapMs')} |`);
  }
}
await browser.close();
