import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EventDecoder } from '../../client/js/eventdecoder.js';
import { displayUnits, checkValue, move } from '../../client/js/eventrules.js';
import { ByteReader, clientMessages } from '../../client/js/eventbytes.js';
import { Writer } from './eventwriter.mjs';

const decoded = (items) => items.filter((i) => i.decoded).map((i) => i.decoded);

// Player 1 (this client) alive heading along x, drawing trail 40; player 2
// alive 50000 away; player 3 alive 90000 away; trail 40 of three points.
function worldState() {
  const w = new Writer().u8(2).uint(10).uint(41).uint(3);
  w.uint(1).u8(1 | 8).rgb('#ff0000').sint(1000).sint(0).f32(0).sint(0).uint(40);
  w.uint(2).u8(1 | 16).rgb('#00ff07').sint(1000).sint(50000).f32(Math.PI / 2).sint(3).text('Zoë');
  w.uint(3).u8(1).rgb('#0000ff').sint(-89000).sint(0).f32(Math.PI).sint(0);
  w.uint(1).uint(40).rgb('#ff0000').uint(3).sint(246).sint(0).sint(377).sint(0).sint(0).sint(0);
  return w.done();
}

function joined() {
  const decoder = new EventDecoder({ now: () => 0 });
  decoder.decode(new Writer().u8(1).uint(1).uint(1).done());
  decoder.decode(worldState());
  return decoder;
}

// The step the decoder should make of `steps`, to get the check value right.
function expectedPlayers(decoder, change) {
  const players = new Map([...decoder.players].map(([id, p]) => [id, { ...p }]));
  change(players);
  return [...players.values()];
}

test('a world state becomes the snapshot tables, in display units', () => {
  const decoder = new EventDecoder();
  assert.deepEqual(decoded(decoder.decode(new Writer().u8(1).uint(1).uint(7).done())), [{ clientPlayerId: 7 }]);
  const [item] = decoder.decode(worldState());
  const t = item.tables;
  assert.equal(t.ok, true);
  assert.deepEqual(Array.from(t.ids), [40]);
  assert.deepEqual(t.colors, ['#ff0000']);
  assert.deepEqual(Array.from(t.points.subarray(0, 2 * t.pointCount)), [2.46, 0, 6.23, 0, 10, 0]);
  assert.deepEqual([t.blockX[0], t.blockY[0], t.ends[0], t.pointCount], [0, 0, 6, 3]);
});

test('a step moves the heads, draws, opens trails, kills and scores as the server does', () => {
  const decoder = joined();
  // Player 2 hits the trail of player 1: player 1 is 50000 away and scores,
  // player 3 is out of reach; player 1 then opens trail 41 (a new cell).
  const players = expectedPlayers(decoder, (p) => {
    for (const player of p.values()) move(player);
    p.get(2).alive = false;
    p.get(1).score = 1;
  });
  const step = new Writer().u8(3).uint(11).u32(checkValue(players));
  step.section(7, new Writer().uint(41).uint(1).uint(1));
  step.section(8, new Writer().uint(1).uint(2).uint(1));
  const out = decoded(decoder.decode(step.done()));
  assert.equal(out.length, 1);
  const [update] = out;
  assert.deepEqual(
    update.players.map((p) => [p.id, p.pos, p.alive, p.score, p.name]),
    [
      [1, [13.77, 0], true, 1, undefined],
      [2, [10, 503.77], false, 3, 'Zoë'],
      [3, [-893.77, 0], true, 0, undefined],
    ],
  );
  assert.deepEqual(update.newTrails, [
    { id: 40, blockX: 0, blockY: 0, p: [[13.77, 0]] },
    { id: 41, color: '#ff0000', blockX: 0, blockY: 0, p: [[13.77, 0]] },
  ]);
});

test('the own death, respawn and the leave of others become the text notices', () => {
  const decoder = joined();
  const players = expectedPlayers(decoder, (p) => {
    p.delete(3);
    const own = p.get(1);
    Object.assign(own, { x: 5000, y: 5000, heading: 0, alive: true });
    for (const player of p.values()) move(player);
    own.alive = false;
    p.get(2).score = 4;
  });
  const step = new Writer().u8(3).uint(11).u32(checkValue(players));
  step.section(3, new Writer().uint(1).uint(1).sint(5000).sint(5000).f32(0));
  step.section(5, new Writer().uint(1).uint(3));
  step.section(8, new Writer().uint(1).uint(1).uint(2));
  const out = decoded(decoder.decode(step.done()));
  assert.deepEqual(out.slice(0, 3), [
    { serverMessage: 'Steer with left and right arrows' },
    { playerDisconnected: 3 },
    { serverMessage: 'Press space to restart', deathByWall: true, killer: 2 },
  ]);
  assert.ok(out[3].players);
  assert.deepEqual(out[3].deaths, [{ id: 1, cause: 'wall', killer: 2 }], 'the kill feed learns every death');
});

test('a wrong check value or a missed step asks for the world state and waits for it', () => {
  for (const step of [new Writer().u8(3).uint(11).u32(12345).done(), new Writer().u8(3).uint(13).u32(0).done()]) {
    const decoder = joined();
    const out = decoder.decode(step);
    assert.deepEqual(out, [{ send: clientMessages.resync() }]);
    assert.deepEqual(decoder.decode(new Writer().u8(3).uint(12).u32(0).done()), [], 'nothing until the state');
    decoder.decode(worldState());
    assert.equal(decoder.step, 10);
  }
});

test('steps the world state already holds are passed over; unknown sections and messages are ignored', () => {
  const decoder = joined();
  assert.deepEqual(decoder.decode(new Writer().u8(3).uint(10).u32(0).done()), []);
  assert.deepEqual(decoder.decode(new Writer().u8(99).u8(1).done()), []);
  const players = expectedPlayers(decoder, (p) => {
    for (const player of p.values()) move(player);
  });
  const step = new Writer().u8(3).uint(11).u32(checkValue(players)).section(200, new Writer().u8(1).u8(2));
  assert.equal(decoded(decoder.decode(step.done())).length, 1);
});

test('truncated and random messages never throw: they are errors that ask for the state', () => {
  const full = worldState();
  for (let length = 1; length < full.length; length++) {
    const decoder = new EventDecoder();
    decoder.decode(new Writer().u8(1).uint(1).uint(1).done());
    const out = decoder.decode(full.subarray(0, length));
    assert.ok(out.some((i) => i.error), `cut at ${length}`);
    assert.ok(out.some((i) => i.send), `cut at ${length}`);
  }
  let seed = 1;
  const random = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32;
  for (let n = 0; n < 2000; n++) {
    const decoder = joined();
    const bytes = Uint8Array.from({ length: 1 + Math.floor(random() * 40) }, () => Math.floor(random() * 256));
    bytes[0] = 1 + Math.floor(random() * 6);
    assert.doesNotThrow(() => decoder.decode(bytes));
  }
});

test('a number longer than a safe integer is an error, not a rounded value', () => {
  const reader = new ByteReader(Uint8Array.from([0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01]));
  assert.throws(() => reader.uint(), /too/);
});

test('display units are the numbers the text protocol writes', () => {
  for (const [world, text] of [
    [0, '0'],
    [1, '0.01'],
    [-50, '-0.5'],
    [12345, '123.45'],
    [1234567, '12345.7'],
    [99999952, '999999'],
    [99999953, '1e+06'],
    [123456789, '1.23457e+06'],
    [1000035, '10000.3'],
    [-123456789, '-1.23457e+06'],
  ]) {
    assert.equal(displayUnits(world), Number(text), `${world}`);
  }
  for (let v = -2000003; v < 2000003; v += 997) assert.equal(displayUnits(v), Number((v * 0.009999999776482582).toPrecision(6)));
});

test('round trips: a pong gives the time since its ping', () => {
  let now = 1000;
  const decoder = new EventDecoder({ now: () => now });
  const ping = decoder.ping();
  assert.equal(ping[0], 4);
  now = 1042;
  const pong = new Writer().u8(5).raw(ping.subarray(1));
  assert.deepEqual(decoded(decoder.decode(pong.done())), [{ roundTrip: 42 }]);
  assert.deepEqual(decoder.decode(pong.done()), [], 'a pong answered twice counts once');
});
