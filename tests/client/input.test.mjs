import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Steering } from '../../client/js/input.js';

test('each side is sent down once while held by any number of holders', () => {
  const sent = [];
  const s = new Steering((c) => sent.push(c));
  s.press('left', 'ArrowLeft');
  s.press('left', 'ArrowLeft'); // key repeat
  s.press('left', 'touch1');
  s.press('right', 'ArrowRight');
  s.release('left', 'ArrowLeft');
  s.release('left', 'ArrowLeft');
  s.release('left', 'touch1');
  s.release('right', 'touch9'); // never pressed
  s.respawn();
  assert.deepEqual(sent, ['leftdown', 'rightdown', 'leftup', 'spacedown']);
});

test('releasing everything (window blur) sends up for each held side only', () => {
  const sent = [];
  const s = new Steering((c) => sent.push(c));
  s.press('right', 'ArrowRight');
  s.press('right', 'touch1');
  s.releaseAll();
  s.releaseAll();
  s.release('right', 'ArrowRight');
  assert.deepEqual(sent, ['rightdown', 'rightup']);
});

test('after a reconnect the held sides are sent down again', () => {
  const sent = [];
  const s = new Steering((c) => sent.push(c));
  s.press('left', 'KeyA');
  s.press('right', 'ArrowRight');
  s.release('right', 'ArrowRight');
  sent.length = 0;
  s.resend();
  assert.deepEqual(sent, ['leftdown']);
});
