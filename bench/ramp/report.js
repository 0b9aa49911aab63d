#!/usr/bin/env node
'use strict';

// Turns ramp.csv into ramp.md (N* per system and every run) and the data file the
// gnuplot script draws. Usage: node report.js RAMP_CSV OUT_DIR DURATION_S "SYSTEMS"

const fs = require('fs');
const os = require('os');
const path = require('path');

function parseCsvLine(line) {
  const fields = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < line.length; ++i) {
    const c = line[i];
    if (quoted) {
      if (c === '"' && line[i + 1] === '"') { field += '"'; ++i; }
      else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { fields.push(field); field = ''; }
    else field += c;
  }
  fields.push(field);
  return fields;
}

function readRuns(csvPath) {
  const [header, ...lines] = fs.readFileSync(csvPath, 'utf8').split('\n').filter((l) => l.trim() !== '');
  const names = parseCsvLine(header);
  return lines.map((line) => {
    const values = parseCsvLine(line);
    const run = {};
    names.forEach((name, i) => {
      const value = values[i] ?? '';
      run[name] = value !== '' && !Number.isNaN(Number(value)) && !['system', 'pass', 'reason'].includes(name) ? Number(value) : value;
    });
    return run;
  });
}

// N* is the largest n that passed; a failure below it is pointed out, since it means the
// result is noisy near the limit.
function capacity(runs) {
  const passed = runs.filter((r) => r.pass === 'pass').map((r) => r.n);
  if (passed.length === 0) return { nStar: null, note: 'no step passed' };
  const nStar = Math.max(...passed);
  const failedBelow = runs.filter((r) => r.pass !== 'pass' && r.n < nStar).map((r) => r.n);
  const firstFailAbove = runs.filter((r) => r.pass !== 'pass' && r.n > nStar).map((r) => r.n)[0];
  const notes = [];
  if (firstFailAbove !== undefined) notes.push(`fails at ${firstFailAbove}`);
  else notes.push('passed every step tried');
  if (failedBelow.length) notes.push(`but also failed at ${failedBelow.join(', ')}`);
  return { nStar, note: notes.join(', ') };
}

const fixed = (value, digits) => (typeof value === 'number' ? value.toFixed(digits) : '–');
const mib = (kib) => (typeof kib === 'number' ? (kib / 1024).toFixed(0) : '–');
const kilobytes = (bytes) => (typeof bytes === 'number' ? (bytes / 1000).toFixed(1) : '–');
const compressed = (run) => (typeof run.deflate_clients === 'number' ? `${run.deflate_clients}/${run.connected}` : '–');

// The line of the N* table: capacity, and what the system cost at its capacity.
function capacityRow(system, runs) {
  const { nStar, note } = capacity(runs);
  const atCapacity = runs.find((r) => r.n === nStar && r.pass === 'pass') ?? {};
  return `| ${system} | ${nStar ?? '–'} | ${fixed(atCapacity.system_cpu_share, 2)} | ${kilobytes(atCapacity.bytes_per_player_s)} | `
    + `${nStar === null ? '–' : compressed(atCapacity)} | ${note} |`;
}

// Runs whose clients checked the world they rebuilt from the event protocol: what they
// compared and what differed.
function verificationRows(runs) {
  return runs.filter((r) => typeof r.verify_clients === 'number' && r.verify_clients > 0).map((r) =>
    `| ${r.system} | ${r.n} | ${r.event_clients}/${r.connected} | ${r.decode_errors} | ${r.verify_steps} | ${r.verify_mismatches} | `
    + `${r.verify_resyncs} | ${r.verify_final_states}/${r.verify_clients} | ${r.verify_final_players_differing} | `
    + `${r.verify_final_trails_differing} | ${r.verify_final_trail_points} |`);
}

// The event server against every other system of the ramp: its N* as a share of theirs, and
// its CPU per player against each older build of it (main-COMMIT) at every n both ran.
function comparisons(runs, systems, subject = 'server-events') {
  if (!systems.includes(subject)) return [];
  const of = (system) => runs.filter((r) => r.system === system);
  const subjectRuns = of(subject);
  const nStar = capacity(subjectRuns).nStar;
  const lines = [];
  for (const other of systems.filter((s) => s !== subject)) {
    const otherStar = capacity(of(other)).nStar;
    const ratio = nStar !== null && otherStar ? (nStar / otherStar).toFixed(2) : '–';
    lines.push(`- N*(${subject}) / N*(${other}) = ${nStar ?? '–'} / ${otherStar ?? '–'} = ${ratio}`);
  }
  for (const baseline of systems.filter((s) => s.startsWith('main-'))) {
    for (const run of subjectRuns) {
      const before = of(baseline).find((r) => r.n === run.n);
      if (typeof run.system_cpu_share !== 'number' || typeof before?.system_cpu_share !== 'number') continue;
      const change = (100 * (run.system_cpu_share / before.system_cpu_share - 1)).toFixed(0);
      lines.push(`- core share at n = ${run.n} (so CPU per player): ${subject} ${run.system_cpu_share.toFixed(2)}, ${baseline} `
        + `${before.system_cpu_share.toFixed(2)}: ${change.startsWith('-') ? change : `+${change}`} %`);
    }
  }
  return lines;
}

function markdown(runs, systems, duration) {
  const cpu = os.cpus()[0]?.model ?? 'unknown CPU';
  const lines = [
    '# Capacity ramp',
    '',
    `${new Date().toISOString()} on ${os.cpus().length} × ${cpu}; ${duration} s measured per run; system on core 0, load generator on core 1.`,
    '',
    'A step passes when every client got 34.5 ± 0.5 world updates per second, the 99th percentile of the gap',
    'between updates stayed at or below 43.5 ms, no client failed to connect or lost its connection, and the',
    'RSS growth stayed within the bound (see bench/README.md). CPU is the system\'s share of one core; bytes are',
    'those received per player per second on the wire (compressed where compression was agreed); "compressed"',
    'counts the clients with which the system agreed on permessage-deflate.',
    '',
    '| system | N* | CPU at N* | KB per player per s at N* | compressed at N* | |',
    '| --- | ---: | ---: | ---: | ---: | --- |',
  ];
  for (const system of systems) lines.push(capacityRow(system, runs.filter((r) => r.system === system)));
  const compared = comparisons(runs, systems);
  if (compared.length) lines.push('', '## The event server against the others', '', ...compared);
  lines.push('', '| system | n | result | updates/s min / median / max | gap p50 / p99 / max (ms) | system CPU | KB per player per s | compressed | RSS start → max (MiB) | load generator CPU | why it failed |');
  lines.push('| --- | ---: | --- | --- | --- | ---: | ---: | ---: | --- | ---: | --- |');
  for (const r of runs) {
    lines.push(`| ${r.system} | ${r.n} | ${r.pass} | ${fixed(r.ups_min, 2)} / ${fixed(r.ups_median, 2)} / ${fixed(r.ups_max, 2)} | `
      + `${fixed(r.gap_p50_ms, 1)} / ${fixed(r.gap_p99_ms, 1)} / ${fixed(r.gap_max_ms, 1)} | ${fixed(r.system_cpu_share, 2)} | `
      + `${kilobytes(r.bytes_per_player_s)} | ${compressed(r)} | `
      + `${mib(r.rss_start_kb)} → ${mib(r.rss_max_kb)} | ${fixed(r.loadgen_cpu_share, 2)} | ${r.reason || ''} |`);
  }
  const verified = verificationRows(runs);
  if (verified.length) {
    lines.push('', '## Event protocol: the rebuilt world checked', '',
      'Verifying clients rebuild every player and trail from the events, compare every step\'s check value, ask for a',
      'world state on a mismatch, and after the window compare their whole world with a last world state from the server.',
      '',
      '| system | n | event protocol | undecodable | steps checked | check mismatches | resyncs | last states | players differing | trails differing | trail points compared |',
      '| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |',
      ...verified);
  }
  return lines.join('\n') + '\n';
}

// One block per system, in the order given, for gnuplot's "index": n, ups min, ups median,
// p99, kilobytes per player per second.
function plotData(runs, systems) {
  return systems.map((system) => {
    const rows = runs.filter((r) => r.system === system && typeof r.ups_min === 'number')
      .map((r) => `${r.n} ${r.ups_min} ${r.ups_median} ${r.gap_p99_ms} ${r.bytes_per_player_s / 1000}`);
    return `# ${system}\n${(rows.length ? rows : ['NaN NaN NaN NaN NaN']).join('\n')}\n`;
  }).join('\n\n');
}

function main() {
  const [csvPath, outDir, duration, systemList] = process.argv.slice(2);
  const runs = readRuns(csvPath);
  const systems = systemList.split(/\s+/).filter(Boolean);
  fs.writeFileSync(path.join(outDir, 'ramp.md'), markdown(runs, systems, duration));
  fs.writeFileSync(path.join(outDir, 'logs', 'plot.dat'), plotData(runs, systems));
}

module.exports = { parseCsvLine, capacity, capacityRow, verificationRows, comparisons };

if (require.main === module) main();
