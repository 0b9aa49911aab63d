'use strict';

const test = require('node:test');
const assert = require('node:assert');
const WebSocket = require('ws');
const { worldUpdate, parseArguments, serve } = require('./peer.js');
const { readRecording, recordedFrames } = require('./recorded-steps.js');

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
  assert.deepStrictEqual(parseArguments(['--port', '12000', '--drawing=0.5']), { port: 12000, drawing: 0.5, deflate: false, events: null });
  assert.deepStrictEqual(parseArguments(['--deflate', '--port=9']), { port: 9, drawing: 1, deflate: true, events: null });
  for (const bad of [['--port', '0'], ['--drawing', '2'], ['--colour', 'red'], ['--events', 'steps', '--deflate']]) {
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

// A recording as grellow-loadgen --record writes it.
function recording(messages) {
  return Buffer.concat(messages.flatMap((m) => {
    const length = Buffer.alloc(4);
    length.writeUInt32LE(m.length);
    return [length, m];
  }));
}

test('broken recordings are refused', () => {
  const cases = [
    [Buffer.alloc(0), /holds no message/],
    [Buffer.from([5, 0, 0]), /inside a length/],
    [Buffer.from([5, 0, 0, 0, 3, 1]), /inside a message/],
    [Buffer.from([0, 0, 0, 0]), /empty message/],
  ];
  for (const [bytes, error] of cases) assert.throws(() => readRecording(bytes), error, bytes.toString('hex'));
});

// Receives the welcome and `steps` binary messages on the event protocol.
function receiveEvents(url, steps, options) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url, 'grellow.v1', options);
    const messages = [];
    socket.on('message', (data, isBinary) => {
      assert.strictEqual(isBinary, true);
      messages.push(Buffer.from(data));
      if (messages.length === steps + 1) {
        socket.close();
        resolve({ messages, extensions: socket.extensions, protocol: socket.protocol });
      }
    });
    socket.on('error', reject);
  });
}

test('with a recording, clients get a welcome and then the recorded steps in a loop, compressed or not', async () => {
  const small = Buffer.from([3, 1, 2]);
  const large = Buffer.concat([Buffer.from([3]), Buffer.alloc(300, 'a'), Buffer.from('trail points')]);
  const frames = recordedFrames(recording([small, large]));
  assert.ok(frames.compressed[1].length < large.length, 'a large step goes out compressed');
  assert.strictEqual(frames.compressed[0], frames.plain[0], 'a small step goes out as it is');
  for (const perMessageDeflate of [true, false]) {
    await withPeer({ events: frames }, async (url) => {
      const { messages, extensions, protocol } = await receiveEvents(url, 4, { perMessageDeflate });
      assert.strictEqual(protocol, 'grellow.v1');
      assert.strictEqual(extensions.includes('permessage-deflate'), perMessageDeflate, extensions);
      assert.deepStrictEqual([...messages[0]], [1, 1, 1]);
      // A late tick is dropped, so the order may skip one; every step is a recorded one.
      const steps = new Set(messages.slice(1).map((m) => m.toString('hex')));
      assert.deepStrictEqual([...steps].sort(), [small, large].map((m) => m.toString('hex')).sort());
    });
  }
});
