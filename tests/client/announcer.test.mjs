import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Announcer } from '../../client/js/announcer.js';

function lcg(seed) {
  let s = seed;
  return () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
}

test('a busy game: at most one announcement a second, points folded into the latest score, deaths first', () => {
  const said = [];
  let clock = 0;
  const announcer = new Announcer((text) => said.push({ text, at: clock }));
  const random = lcg(3);
  let score = 0;
  // Thirty seconds of frames: about two points a second, a death now and
  // then, the herd warning coming and going.
  for (clock = 0; clock < 30000; clock += 16) {
    if (random() < 0.03) announcer.say('score', `Score: ${++score}`, clock, { every: 10000 });
    if (random() < 0.002) announcer.say('notice', 'You hit a trail', clock, { urgent: true });
    if (random() < 0.01) announcer.say('notice', 'Too far from the others: turn back', clock);
    announcer.tick(clock);
  }
  assert.ok(score > 40, `${score} points scored`);
  assert.ok(said.length <= 30, `${said.length} announcements in 30 s`);
  for (let i = 1; i < said.length; i++) assert.ok(said[i].at - said[i - 1].at >= 1000, `${JSON.stringify(said[i - 1])} then ${JSON.stringify(said[i])}`);
  const scores = said.filter((s) => s.text.startsWith('Score'));
  assert.ok(scores.length >= 2 && scores.length <= 3, `scores said: ${JSON.stringify(scores)}`);
  // Each one the newest score at the time, so they skip ahead.
  const values = scores.map((s) => Number(s.text.slice('Score: '.length)));
  assert.ok(values[1] - values[0] > 1, `scores said: ${values}`);
});

test('an urgent message goes before what waits; a forgotten topic is not said', () => {
  const said = [];
  const announcer = new Announcer((text) => said.push(text));
  announcer.say('score', 'Score: 1', 0);
  announcer.say('score', 'Score: 2', 10);
  announcer.say('steer', 'Steer with ← →', 20);
  announcer.say('notice', 'You hit a trail', 30, { urgent: true });
  announcer.forget('steer');
  for (let t = 0; t <= 5000; t += 100) announcer.tick(t);
  assert.deepEqual(said, ['Score: 1', 'You hit a trail', 'Score: 2']);
});
