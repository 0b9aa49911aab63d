'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { parseCsvLine, capacity, capacityRow, verificationRows, comparisons } = require('./report.js');

test('csv fields with quotes and commas come apart as written', () => {
  assert.deepStrictEqual(parseCsvLine('"peer",300,"fail","p99 gap 45 ms > 43.5; 2 disconnected, late",,1.5'),
    ['peer', '300', 'fail', 'p99 gap 45 ms > 43.5; 2 disconnected, late', '', '1.5']);
  assert.deepStrictEqual(parseCsvLine('"say ""hi""",x'), ['say "hi"', 'x']);
});

test('N* is the largest passing n, with failures around it named', () => {
  const runs = (results) => Object.entries(results).map(([n, pass]) => ({ n: Number(n), pass }));
  const cases = [
    [{ 50: 'pass', 100: 'pass', 200: 'fail', 300: 'fail' }, 100, 'fails at 200'],
    [{ 50: 'pass', 100: 'pass' }, 100, 'passed every step tried'],
    [{ 50: 'pass', 100: 'fail', 200: 'pass', 300: 'fail', 400: 'fail' }, 200, 'fails at 300, but also failed at 100'],
    [{ 50: 'fail', 100: 'fail' }, null, 'no step passed'],
  ];
  for (const [results, nStar, note] of cases) {
    assert.deepStrictEqual(capacity(runs(results)), { nStar, note }, JSON.stringify(results));
  }
});

test('the capacity row gives CPU, bytes and compression at N*, not at the last step', () => {
  const runs = [
    { n: 100, pass: 'pass', system_cpu_share: 0.31, bytes_per_player_s: 120000, deflate_clients: 100, connected: 100 },
    { n: 200, pass: 'pass', system_cpu_share: 0.62, bytes_per_player_s: 480500, deflate_clients: 200, connected: 200 },
    { n: 300, pass: 'fail', system_cpu_share: 0.99, bytes_per_player_s: 900000, deflate_clients: 300, connected: 300 },
  ];
  assert.strictEqual(capacityRow('server-compressed', runs), '| server-compressed | 200 | 0.62 | 480.5 | 200/200 | fails at 300 |');
  assert.strictEqual(capacityRow('peer', [{ n: 50, pass: 'fail', system_cpu_share: 1 }]), '| peer | – | – | – | – | no step passed |');
});

test('the verification table lists only runs whose clients checked the event protocol', () => {
  const runs = [
    { system: 'server-compressed', n: 1000, verify_clients: '', connected: 1000 },
    { system: 'server-events', n: 1000, event_clients: 1000, connected: 1000, decode_errors: 0, verify_clients: 2,
      verify_steps: 1380, verify_mismatches: 1, verify_resyncs: 1, verify_final_states: 2,
      verify_final_players_differing: 0, verify_final_trails_differing: 0, verify_final_trail_points: 812345 },
    { system: 'server-events', n: 2000, event_clients: 0, connected: 0, verify_clients: 0 },
  ];
  assert.deepStrictEqual(verificationRows(runs), ['| server-events | 1000 | 1000/1000 | 0 | 1380 | 1 | 1 | 2/2 | 0 | 0 | 812345 |']);
});

test('the event server is compared by N* with every system and by CPU with its older builds', () => {
  const run = (system, n, pass, cpu) => ({ system, n, pass, system_cpu_share: cpu });
  const runs = [
    run('server-events', 1000, 'pass', 0.5), run('server-events', 2000, 'pass', 0.9), run('server-events', 2500, 'fail', 1),
    run('main-cf2dcbc', 1000, 'pass', 0.8), run('main-cf2dcbc', 1500, 'fail', 1), run('main-cf2dcbc', 2000, 'fail', 0.99),
    run('limit', 1000, 'pass', 0.3), run('limit', 2500, 'pass', 0.7),
    run('peer-events', 1000, 'fail', 1),
    { system: 'limit-uring', n: 1000, pass: 'fail', reason: 'did not start' },
  ];
  assert.deepStrictEqual(comparisons(runs, ['server-events', 'main-cf2dcbc', 'limit', 'limit-uring', 'peer-events']), [
    '- N*(server-events) / N*(main-cf2dcbc) = 2000 / 1000 = 2.00',
    '- N*(server-events) / N*(limit) = 2000 / 2500 = 0.80',
    '- N*(server-events) / N*(limit-uring) = 2000 / – = –',
    '- N*(server-events) / N*(peer-events) = 2000 / – = –',
    '- core share at n = 1000 (so CPU per player): server-events 0.50, main-cf2dcbc 0.80: -38 %',
    '- core share at n = 2000 (so CPU per player): server-events 0.90, main-cf2dcbc 0.99: -9 %',
  ]);
  assert.deepStrictEqual(comparisons(runs, ['limit', 'peer-events']), []);
});
