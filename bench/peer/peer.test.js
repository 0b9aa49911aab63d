'use strict';

const test = require('node:test');
const assert = require('node:assert');
const WebSocket = require('ws');
const { worldUpdate, parseArguments, serve } = require('./peer.js');

test('world update has the shape and size of the server\'s', () => {
  for (const n of [1, 9, 100, 1000]) {
    const message = worldUpdate(n, n, 3);
    assert.ok(message.startsWith('({players: [{id:1,pos:['), message.slice(0, 40));
    assert.ok(message.endsWith(']})'));
    assert.strictEqual(message.match(/alive:true/g).length, n);
    assert.strictEqual(message.match(/pts:/g).length, n);
    // About 105 bytes per drawing player, a few more once ids have several digits.
    assert.ok(message.length >= 105 * n && message.length <= 30 + 110 * n, `${n}: ${message.length}`);
  }
  assert.strictEqual(worldUpdate(10, 0, 0).match(/pts:/g), null);
});

test('arguments are checked', () => {
  assert.deepStrictEqual(parseArguments(['--port', '12000', '--drawing=0.5']), { port: 12000, drawing: 0.5 });
  for (const bad of [['--port', '0'], ['--drawing', '2'], ['--colour', 'red']]) {
    assert.throws(() => parseArguments(bad), undefined, bad.join(' '));
  }
});

test('clients get their id, an empty snapshot, then identical world updates for everyone', async () => {
  const peer = serve({ port: 0, drawing: 1 });
  await new Promise((resolve) => peer.server.on('listening', resolve));
  const url = `ws://127.0.0.1:${peer.server.address().port}/`;
  const receive = (count) => new Promise((resolve, reject) => {
    const socket = new WebSocket(url);
    const messages = [];
    socket.on('message', (data, isBinary) => {
      assert.strictEqual(isBinary, false);
      messages.push(data.toString());
      if (messages.length === count) { socket.close(); resolve(messages); }
    });
    socket.on('error', reject);
  });
  try {
    const [a, b] = await Promise.all([receive(4), receive(4)]);
    assert.deepStrictEqual([a[0], b[0]].sort(), ['({clientPlayerId:1})', '({clientPlayerId:2})']);
    assert.strictEqual(a[1], '({newTrails: []})');
    const updates = [...a.slice(2), ...b.slice(2)];
    assert.ok(updates.every((m) => m.startsWith('({players:')));
    assert.ok(a.slice(2).some((m) => b.includes(m)), 'both clients got the same tick');
  } finally {
    await peer.close();
  }
});
