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
