// The processor time the page's snapshot code takes, in Node.js (the V8 of
// Chromium, without the browser around it): parsing alone, and parsing with
// the filing by cell that the page's link does in its Worker. Processor
// time rather than wall time, so that other work on a shared machine does
// not show in the figure.
//
//   node bench/client/snapshot-cpu.mjs [points…] [--runs 5]

import { parseSnapshot, prepareSnapshot } from '../../client/js/snapshot.js';
import { snapshotText } from './worldtext.mjs';

const args = process.argv.slice(2);
const runsAt = args.indexOf('--runs');
const runs = runsAt >= 0 ? Number(args.splice(runsAt, 2)[1]) : 5;
const sizes = args.length ? args.map(Number) : [1000000, 2000000];

const cpuMs = (work) => {
  const start = process.cpuUsage();
  work();
  const used = process.cpuUsage(start);
  return (used.user + used.system) / 1000;
};
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

console.log('| points | snapshot MB | parse (ms CPU) | parse and file by cell (ms CPU) |');
console.log('|---:|---:|---:|---:|');
for (const points of sizes) {
  const text = snapshotText(points);
  const parse = [];
  const prepare = [];
  for (let run = 0; run < runs; run++) {
    parse.push(cpuMs(() => parseSnapshot(text)));
    prepare.push(cpuMs(() => prepareSnapshot(text)));
  }
  console.log(`| ${points.toLocaleString('en')} | ${(text.length / 1e6).toFixed(1)} | ${median(parse).toFixed(0)} | ${median(prepare).toFixed(0)} |`);
}
