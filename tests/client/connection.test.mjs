import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Connection, retryDelay, MAX_FAILURES, SERVICE_RESTART, GOING_AWAY, TRY_AGAIN_LATER, CONNECT_TIMEOUT_MS, RESTART_WINDOW_MS } from '../../client/js/connection.js';

test('retries wait a random half to whole of a ceiling that doubles from 1 s up to 30 s', () => {
  const ceilings = [1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000];
  const attempts = [0, 1, 2, 3, 4, 5, 6, 50];
  assert.deepEqual(attempts.map((a) => retryDelay(a, () => 1)), ceilings);
  assert.deepEqual(attempts.map((a) => retryDelay(a, () => 0)), ceilings.map((c) => c / 2));
  // Two clients that lost the same server at once come back apart.
  assert.notEqual(retryDelay(3, () => 0.1), retryDelay(3, () => 0.9));
});

// A stand-in socket and clock driven by the test; `options` go to the Connection.
function harness(options = {}) {
  const sockets = [];
  const timers = [];
  let clock = 0;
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
  const schedule = (fn, ms, every) => timers.push({ fn, ms, at: clock + ms, every }) - 1;
  const cancel = (id) => id !== null && id !== undefined && (timers[id].fn = null);
  const fakeTimers = {
    setTimeout: (fn, ms) => schedule(fn, ms, false),
    setInterval: (fn, ms) => schedule(fn, ms, true),
    clearTimeout: cancel,
    clearInterval: cancel,
  };
  // Moves the clock on, firing what falls due in order.
  const advance = (ms) => {
    const end = clock + ms;
    for (;;) {
      const due = timers.filter((t) => t.fn && t.at <= end).sort((a, b) => a.at - b.at)[0];
      if (!due) break;
      clock = due.at;
      const fn = due.fn;
      if (due.every) due.at += due.ms;
      else due.fn = null;
      fn();
    }
    clock = end;
  };
  const events = [];
  const connection = new Connection(
    'ws://h:1/',
    {
      onState: (state) => events.push(state),
      onOpen: () => events.push('open'),
      onMessage: (text) => events.push(`message ${text}`),
    },
    { WebSocketType: FakeSocket, timers: fakeTimers, now: () => clock, random: () => 1, ...options },
  );
  const last = () => sockets[sockets.length - 1];
  // Every try also arms its own time-out, which is no retry.
  const retryWaits = () => timers.filter((t) => !t.every && t.ms !== CONNECT_TIMEOUT_MS).map((t) => t.ms);
  // Moves the clock on until the next try starts, and no further.
  const untilNextTry = () => {
    const tries = sockets.length;
    while (sockets.length === tries) advance(10);
  };
  return { sockets, last, events, connection, advance, retryWaits, untilNextTry };
}

test('failed tries back off; only a confirmed connection starts the back-off over', () => {
  const { last, sockets, events, connection, advance, retryWaits } = harness();
  connection.connect();
  connection.send('leftdown'); // not open yet: dropped
  last().onclose({ code: 1006 });
  advance(1000);
  // A server that accepts and closes at once is a failure too.
  last().onopen();
  last().onclose({ code: 1000 });
  advance(2000);
  last().onopen();
  last().onmessage({ data: '({clientPlayerId:1})' });
  connection.confirm();
  connection.send('spacedown');
  last().onclose({ code: 1006 });
  assert.deepEqual(retryWaits(), [1000, 2000, 1000]);
  assert.deepEqual(sockets.map((s) => s.sent), [[], [], ['spacedown']]);
  assert.deepEqual(events, ['connecting', 'lost', 'connecting', 'connected', 'open', 'lost', 'connecting', 'connected', 'open', 'message ({clientPlayerId:1})', 'lost']);
});

test('after a run of failed tries the page stops and waits for the button', () => {
  const { sockets, last, events, connection, untilNextTry } = harness();
  connection.connect();
  for (let i = 0; i < MAX_FAILURES; i++) {
    last().onopen();
    last().onclose({ code: 1000 });
    if (i < MAX_FAILURES - 1) untilNextTry();
  }
  assert.equal(sockets.length, MAX_FAILURES);
  assert.equal(events.at(-1), 'failed');
  connection.connect();
  assert.equal(sockets.length, MAX_FAILURES + 1);
  last().onclose({ code: 1006 });
  assert.equal(events.at(-1), 'lost', 'a try by hand starts a fresh count');
});

test('a quiet server shows after 2 s and is left after 5 s; before the first update it may take longer', () => {
  const { sockets, last, events, connection, advance } = harness();
  connection.connect();
  last().onopen();
  last().onmessage({ data: '({clientPlayerId:1})' });
  advance(6000);
  assert.equal(sockets.length, 1, 'the snapshot of a big world may take a while');
  assert.equal(connection.state, 'connected');
  last().onmessage({ data: '({players: [], newTrails: []})' });
  connection.confirm();
  advance(1900);
  assert.equal(connection.state, 'connected');
  advance(200);
  assert.equal(connection.state, 'silent');
  last().onmessage({ data: '({players: [], newTrails: []})' });
  assert.equal(connection.state, 'connected', 'heard again');
  advance(4900);
  assert.equal(sockets.length, 1);
  // The watch looks every quarter of a second.
  advance(400);
  assert.ok(sockets[0].closed);
  assert.equal(connection.state, 'lost');
  advance(1000);
  assert.equal(sockets.length, 2);
  assert.deepEqual(events.filter((e) => !e.startsWith('message')), ['connecting', 'connected', 'open', 'silent', 'connected', 'silent', 'lost', 'connecting']);
  // Before any update, 20 s of quiet is allowed.
  last().onopen();
  advance(19000);
  assert.equal(sockets.length, 2);
  advance(1500);
  assert.equal(connection.state, 'lost');
});

test('after a restart the page reconnects within a second, and that is no failure; failed tries say "restarting" until the window ends', () => {
  const cases = [
    ['announced, then closed', (c, s) => (c.expectRestart(), s.onclose({ code: 1006 }))],
    ['closed with 1012', (c, s) => s.onclose({ code: SERVICE_RESTART })],
    ['closed with 1001', (c, s) => s.onclose({ code: GOING_AWAY })],
  ];
  for (const [label, restart] of cases) {
    const { sockets, last, connection, advance, retryWaits, untilNextTry } = harness();
    connection.connect();
    last().onclose({ code: 1006 });
    advance(1000);
    last().onopen();
    connection.confirm();
    restart(connection, last());
    connection.confirm(); // the old connection's last updates, handled late
    assert.equal(connection.state, 'restarting', label);
    assert.ok(retryWaits().at(-1) <= 1000, label);
    advance(1000);
    assert.equal(sockets.length, 3, label);
    assert.equal(connection.state, 'restarting', `${label}: trying`);
    last().onclose({ code: 1006 });
    assert.equal(retryWaits().at(-1), 1000, `${label}: the back-off starts from its first wait`);
    assert.equal(connection.state, 'restarting', `${label}: not lost while the server may still be restarting`);
    advance(RESTART_WINDOW_MS);
    untilNextTry();
    last().onclose({ code: 1006 });
    assert.equal(connection.state, 'lost', `${label}: the window is over`);
  }
});

test('a try that does not open in time is given up and counts as a failure', () => {
  const { sockets, last, connection, advance, retryWaits } = harness();
  connection.connect();
  advance(CONNECT_TIMEOUT_MS - 1);
  assert.equal(connection.state, 'connecting');
  advance(1);
  assert.ok(sockets[0].closed, 'the hanging try is closed');
  assert.equal(connection.state, 'lost');
  advance(1000);
  assert.equal(sockets.length, 2);
  last().onopen();
  advance(CONNECT_TIMEOUT_MS * 2);
  assert.equal(sockets.length, 2, 'an open connection is not timed out as a try');
  assert.equal(connection.state, 'connected');
  assert.deepEqual(retryWaits(), [1000]);
});

test('reconnecting by hand cancels the pending retry and silences the old socket', () => {
  const { sockets, events, connection, advance } = harness();
  connection.connect();
  sockets[0].onclose({ code: 1006 });
  const stale = sockets[0];
  connection.connect();
  advance(3000);
  assert.equal(sockets.length, 2, 'the cancelled retry did not fire');
  assert.equal(stale.onmessage, null);
  sockets[1].onopen();
  connection.connect();
  assert.ok(sockets[1].closed);
  assert.deepEqual(events, ['connecting', 'lost', 'connecting', 'connected', 'open', 'connecting']);
});

test('a try with subprotocols that never opens is followed at once by one without; after the wait, one with them again', () => {
  const offered = [];
  const states = [];
  class Socket {
    constructor(url, protocols) {
      offered.push(protocols ?? null);
      this.close = () => {};
    }
  }
  const timers = { setTimeout: (f) => (run = f), clearTimeout() {}, setInterval: () => 0, clearInterval() {} };
  let run = null;
  const connection = new Connection('ws://h:1/', { onMessage() {}, onState: (s) => states.push(s) }, { WebSocketType: Socket, timers, random: () => 0, protocols: ['grellow.v1'] });
  connection.connect();
  connection.socket.onclose({ code: 1006 });
  assert.deepEqual(states, ['connecting', 'connecting'], 'no loss shows between the two tries');
  connection.socket.onclose({ code: 1006 });
  assert.equal(connection.state, 'lost');
  run();
  connection.socket.onopen();
  connection.socket.onclose({ code: 1006 }); // it had opened: the offer stays as it was
  run();
  assert.deepEqual(offered, [['grellow.v1'], null, ['grellow.v1'], ['grellow.v1']]);
});

test('with a lobby, a world that is full, stopping or failing is handed back; without one it is tried again', () => {
  const playing = (h) => {
    h.connection.connect();
    h.last().onopen();
    h.connection.confirm();
  };
  const cases = [
    // label, movable, how the world ends, the state after, whether the same world is tried again
    ['full, with a lobby', true, (h) => h.last().onclose({ code: TRY_AGAIN_LATER }), 'moving', 0],
    ['planned restart, with a lobby', true, (h) => h.last().onclose({ code: SERVICE_RESTART }), 'moving', 0],
    ['planned stop, with a lobby', true, (h) => h.last().onclose({ code: GOING_AWAY }), 'moving', 0],
    // The same server is back at once with an empty world.
    ['new world, with a lobby', true, (h) => (h.connection.expectRestart(), h.last().onclose({ code: SERVICE_RESTART })), 'restarting', 1],
    ['lost once, with a lobby', true, (h) => h.last().onclose({ code: 1006 }), 'lost', 1],
    ['lost, and the retry fails, with a lobby', true, (h) => (h.last().onclose({ code: 1006 }), h.untilNextTry(), h.last().onclose({ code: 1006 })), 'moving', 0],
    ['full, alone', false, (h) => h.last().onclose({ code: TRY_AGAIN_LATER }), 'full', 1],
    ['planned restart, alone', false, (h) => h.last().onclose({ code: SERVICE_RESTART }), 'restarting', 1],
    // While the server may still be restarting, only a plain loss reads "restarting".
    ['full while restarting, alone', false, (h) => (h.last().onclose({ code: SERVICE_RESTART }), h.untilNextTry(), h.last().onclose({ code: TRY_AGAIN_LATER })), 'full', 1],
    ['new world that does not come back, with a lobby', true, (h) => (h.connection.expectRestart(), h.last().onclose({ code: SERVICE_RESTART }), h.untilNextTry(), h.last().onclose({ code: 1006 }), h.untilNextTry(), h.last().onclose({ code: 1006 })), 'moving', 0],
  ];
  for (const [label, movable, end, state, retries] of cases) {
    const h = harness({ movable });
    playing(h);
    end(h);
    assert.equal(h.connection.state, state, label);
    const tries = h.sockets.length;
    h.advance(2000);
    assert.equal(h.sockets.length - tries, retries, `${label}: tried again`);
  }
});

test('moveTo plays at the new address with a fresh count of failures', () => {
  const h = harness({ movable: true });
  h.connection.connect();
  h.last().onclose({ code: 1006 });
  h.untilNextTry();
  h.last().onclose({ code: 1006 });
  assert.equal(h.connection.state, 'moving');
  h.connection.moveTo('wss://example.test/w/blue/');
  assert.equal(h.last().url, 'wss://example.test/w/blue/');
  h.last().onclose({ code: 1006 });
  assert.equal(h.connection.state, 'lost', 'one failure at the new world is tried again');
});

test('a move ends the wait for a restarting world: the next world is connected to, not restarting', () => {
  const h = harness({ movable: true });
  h.connection.connect();
  h.last().onopen();
  h.connection.expectRestart();
  h.last().onclose({ code: SERVICE_RESTART });
  for (let i = 0; i < 2; i++) {
    h.untilNextTry();
    h.last().onclose({ code: 1006 });
  }
  assert.equal(h.connection.state, 'moving');
  h.connection.moveTo('wss://example.test/w/green/');
  assert.equal(h.connection.state, 'connecting');
  h.last().onclose({ code: 1006 });
  assert.equal(h.connection.state, 'lost');
});
