import { test } from 'node:test';
import assert from 'node:assert/strict';
import { serveLink } from '../../client/js/link.js';

test('the link passes small messages on as text and the snapshot as tables it can hand over', () => {
  const sockets = [];
  class FakeSocket {
    constructor() {
      sockets.push(this);
    }
    send() {}
    close() {}
  }
  const events = [];
  const connection = serveLink('ws://h:1/', (event, transfer = []) => events.push({ event, transfer }), { WebSocketType: FakeSocket });
  connection.connect();
  const socket = sockets[0];
  socket.onopen();
  socket.onmessage({ data: '({clientPlayerId:4})' });
  socket.onmessage({ data: "({newTrails: [{id:1,color:'#ff0000',blockX:0,blockY:0,p:[[1,2],[3,4]]}]})" });
  socket.onmessage({ data: '({players: [], newTrails: []})' });
  connection.stopTimers();

  const kinds = events.map(({ event }) => Object.keys(event).join(','));
  assert.deepEqual(kinds, ['state,retryAt', 'state,retryAt', 'open', 'message', 'snapshotStart,arrivedAt', 'snapshot,tables', 'message']);
  const { event, transfer } = events[5];
  assert.equal(event.snapshot, events[4].event.snapshotStart);
  assert.equal(event.tables.pointCount, 2);
  assert.ok(transfer.includes(event.tables.points.buffer), 'the points are handed over, not copied');
});

test('under the event protocol the link decodes in place, sends bytes, and keeps the nickname for every connection', () => {
  const sockets = [];
  class FakeSocket {
    constructor(url, protocols) {
      this.protocol = protocols?.includes('grellow.v1') ? 'grellow.v1' : '';
      this.sent = [];
      sockets.push(this);
    }
    send(data) {
      this.sent.push(Array.from(data));
    }
    close() {}
  }
  const timers = { setInterval: () => 1, clearInterval() {}, setTimeout: () => 1, clearTimeout() {} };
  const events = [];
  const connection = serveLink('ws://h:1/', (event) => events.push(event), { WebSocketType: FakeSocket, timers });
  connection.nickname('Zoë');
  connection.connect();
  const socket = sockets[0];
  socket.onopen();
  connection.send('leftdown');
  connection.send('not a command');
  socket.onmessage({ data: Uint8Array.of(1, 1, 4).buffer });
  socket.onmessage({ data: Uint8Array.of(2, 0, 1, 0, 0).buffer }); // a world without players or trails

  assert.deepEqual(socket.sent, [[2, 0x5a, 0x6f, 0xc3, 0xab], [1, 1]]);
  assert.deepEqual(events.find((e) => e.decoded)?.decoded, { clientPlayerId: 4 });
  const snapshot = events.find((e) => e.snapshot !== undefined);
  assert.equal(snapshot.tables.pointCount, 0);
  assert.ok(snapshot.tables.cells, 'the tables come indexed');

  // A page without a chosen name sends none: the server refuses an empty one.
  connection.nickname('');
  connection.connect();
  sockets[1].onopen();
  assert.deepEqual(sockets[1].sent, []);
});
