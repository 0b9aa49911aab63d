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
  assert.deepStrictEqual(parseArguments(['--port', '12000', '--drawing=0.5']), { port: 12000, drawing: 0.5, deflate: false });
  assert.deepStrictEqual(parseArguments(['--deflate', '--port=9']), { port: 9, drawing: 1, deflate: true });
  for (const bad of [['--port', '0'], ['--drawing', '2'], ['--colour', 'red']]) {
    assert.throws(() => parseArguments(bad), undefined, bad.join(' '));
  }
});

// Connects `count` messages' worth to the peer and resolves with the texts and the
// extensions the handshake agreed on.
function receive(url, count, options) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url, options);
    const messages = [];
    socket.on('message', (data, isBinary) => {
      assert.strictEqual(isBinary, false);
      messages.push(data.toString());
      if (messages.length === count) { socket.close(); resolve({ messages, extensions: socket.extensions }); }
    });
    socket.on('error', reject);
  });
}

async function withPeer(options, run) {
  const peer = serve({ port: 0, drawing: 1, ...options });
  await new Promise((resolve) => peer.server.on('listening', resolve));
  try {
    await run(`ws://127.0.0.1:${peer.server.address().port}/`);
  } finally {
    await peer.close();
  }
}

test('clients get their id, an empty snapshot, then identical world updates for everyone', () => withPeer({}, async (url) => {
  const [a, b] = (await Promise.all([receive(url, 4), receive(url, 4)])).map((r) => r.messages);
  assert.deepStrictEqual([a[0], b[0]].sort(), ['({clientPlayerId:1})', '({clientPlayerId:2})']);
  assert.strictEqual(a[1], '({newTrails: []})');
  const updates = [...a.slice(2), ...b.slice(2)];
  assert.ok(updates.every((m) => m.startsWith('({players:')));
  assert.ok(a.slice(2).some((m) => b.includes(m)), 'both clients got the same tick');
}));

test('permessage-deflate is agreed only when the peer is started with it', async () => {
  for (const deflate of [false, true]) {
    await withPeer({ deflate }, async (url) => {
      const { messages, extensions } = await receive(url, 3, { perMessageDeflate: true });
      assert.strictEqual(extensions.includes('permessage-deflate'), deflate, extensions);
      assert.ok(messages[2].startsWith('({players:'));
    });
  }
});
