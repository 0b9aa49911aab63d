import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Connection, retryDelay, serverUrl } from '../../client/js/connection.js';

test('the game server is on port 10001 of the page host unless ?server= says otherwise', () => {
  const cases = [
    ['http://127.0.0.1:10001/', 'ws://127.0.0.1:10001/'],
    ['http://example.test/?x=1', 'ws://example.test:10001/'],
    ['http://[::1]:10001/', 'ws://[::1]:10001/'],
    ['https://example.test/', 'wss://example.test:10001/'],
    ['http://127.0.0.1:10001/?server=127.0.0.1:12345', 'ws://127.0.0.1:12345/'],
    ['http://127.0.0.1:10001/?server=[::1]:9000', 'ws://[::1]:9000/'],
    ['http://127.0.0.1:10001/?server=evil.test/path:1', 'ws://127.0.0.1:10001/'],
    ['http://127.0.0.1:10001/?server=nohostport', 'ws://127.0.0.1:10001/'],
  ];
  for (const [page, expected] of cases) assert.equal(serverUrl(new URL(page)), expected, page);
});

test('retries wait 1 s, doubling up to 30 s', () => {
  assert.deepEqual([0, 1, 2, 3, 4, 5, 6, 50].map(retryDelay), [1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000]);
});

// A stand-in socket and clock driven by the test.
function harness() {
  const sockets = [];
  const timers = [];
  class FakeSocket {
    constructor(url) {
      this.url = url;
      this.sent = [];
      this.closed = false;
      sockets.push(this);
    }
    send(text) {
      this.sent.push(text);
    }
    close() {
      this.closed = true;
    }
  }
  const clock = {
    setTimeout: (fn, ms) => timers.push({ fn, ms }) - 1,
    clearTimeout: (id) => id !== null && id !== undefined && (timers[id].fn = null),
  };
  const events = [];
  const connection = new Connection(
    'ws://h:1/',
    {
      onState: (state) => events.push(state),
      onOpen: () => events.push('open'),
      onMessage: (text) => events.push(`message ${text}`),
    },
    { WebSocketType: FakeSocket, timers: clock },
  );
  return { sockets, timers, events, connection };
}

test('a lost connection retries with growing waits and resets them once connected', () => {
  const { sockets, timers, events, connection } = harness();
  connection.connect();
  connection.send('leftdown'); // not open yet: dropped
  sockets[0].onclose();
  timers[0].fn();
  sockets[1].onclose();
  assert.deepEqual(timers.map((t) => t.ms), [1000, 2000]);

  timers[1].fn();
  sockets[2].onopen();
  sockets[2].onmessage({ data: '({clientPlayerId:1})' });
  connection.send('spacedown');
  assert.deepEqual(sockets.map((s) => s.sent), [[], [], ['spacedown']]);
  sockets[2].onclose();
  assert.equal(timers[2].ms, 1000);
  assert.deepEqual(events, ['connecting', 'lost', 'connecting', 'lost', 'connecting', 'connected', 'open', 'message ({clientPlayerId:1})', 'lost']);
});

test('reconnecting by hand cancels the pending retry and silences the old socket', () => {
  const { sockets, timers, events, connection } = harness();
  connection.connect();
  sockets[0].onclose();
  const stale = sockets[0];
  connection.connect();
  assert.equal(timers[0].fn, null);
  assert.equal(stale.onmessage, null);
  sockets[1].onopen();
  connection.connect();
  assert.ok(sockets[1].closed);
  assert.deepEqual(events, ['connecting', 'lost', 'connecting', 'connected', 'open', 'connecting']);
});
