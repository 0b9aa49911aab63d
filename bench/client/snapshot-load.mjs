// How long the page takes to load a big world, in Debian's headless
// Chromium: a stand-in server (tests/browser/standin.mjs) sends the welcome
// and a generated trail snapshot of N points, then world updates; the page
// reports when the snapshot is parsed, indexed and taken in (its status
// attribute loadMs, counted from the message's arrival). While it loads, the
// longest gap between two drawn frames shows whether the page stayed
// responsive.
//
//   npm ci --prefix tests/browser
//   node bench/client/snapshot-load.mjs [points…] [--runs 3]
//
// Prints one Markdown table row per size (medians over the runs).

import { launchChromium } from '../../tests/browser/chromium.mjs';
import { startStandIn, welcome, streamUpdates } from '../../tests/browser/standin.mjs';
import { snapshotText } from './worldtext.mjs';
import os from 'node:os';

const args = process.argv.slice(2);
const runsAt = args.indexOf('--runs');
const runs = runsAt >= 0 ? Number(args.splice(runsAt, 2)[1]) : 3;
const sizes = args.length ? args.map(Number) : [1000000, 2000000];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function measure(browser, text) {
  let sentAt = 0;
  const standIn = await startStandIn((socket) => {
    socket.send(welcome(1));
    sentAt = Date.now();
    socket.send(text);
    socket.stop = streamUpdates(socket, () => [{ id: 1, x: 0, y: 0, alive: false }]);
    socket.on('close', () => socket.stop());
  });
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
console.log('| points | snapshot MB | parsed and indexed (ms, from arrival) | from send to ready (ms) | longest frame gap while loading (ms) |');
console.log('|---:|---:|---:|---:|---:|');
for (const points of sizes) {
  const text = snapshotText(points);
  const results = [];
  for (let run = 0; run < runs; run++) {
    const r = await measure(browser, text);
    if (r.trailPoints !== points) throw new Error(`the page holds ${r.trailPoints} points, not ${points}`);
    results.push(r);
  }
  const m = (key) => median(results.map((r) => r[key]));
  console.log(`| ${points.toLocaleString('en')} | ${(text.length / 1e6).toFixed(1)} | ${m('loadMs')} | ${m('sendToReadyMs')} | ${m('longestFrameGapMs')} |`);
}
await browser.close();
