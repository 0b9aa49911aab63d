// exactness.mjs [bots] [seconds]: a text client and a client of the event
// protocol, decoding with the page's own modules, watch the same game on the
// running server while bots play it (half of them speaking each protocol),
// and must see the same world at every step: every position, alive mark,
// score and trail point.

import WebSocket from 'ws';
import { parseMessage } from '../../client/js/parser.js';
import { parseSnapshot } from '../../client/js/snapshot.js';
import { EventDecoder, SUBPROTOCOL } from '../../client/js/eventdecoder.js';
import { clientMessages } from '../../client/js/eventbytes.js';

const URL = process.env.GRELLOW_URL ?? 'ws://127.0.0.1:10001/';
const BOTS = Number(process.argv[2] ?? 50);
const SECONDS = Number(process.argv[3] ?? 30);
const NAMES = ['Ann', 'Zoë 🐑', 'بدر', '李', 'x y'];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const fail = (message) => {
  console.error(`FAIL: ${message}`);
  process.exit(1);
};

// What one watcher saw: its snapshot and every world update in order.
class View {
  constructor() {
    this.updates = [];
    this.snapshots = [];
    this.names = new Set();
  }

  snapshot(tables) {
    this.snapshots.push({ before: this.updates.length, tables });
  }

  update(message, step) {
    const players = message.players.map((p) => `${p.id}:${p.pos[0]},${p.pos[1]},${p.alive},${p.score}`).sort();
    for (const p of message.players) if (p.name !== undefined) this.names.add(p.name);
    const fragments = message.newTrails.map((t) => `${t.id}:${t.color ?? ''}:${t.blockX},${t.blockY}:${t.p[0][0]},${t.p[0][1]}`).sort();
    this.updates.push({ step, players: players.join(' '), fragments: fragments.join(' '), newTrails: message.newTrails, ids: new Set(message.players.map((p) => p.id)) });
  }

  // Every trail as the first `count` updates leave it, points as a text.
  trailsAfter(count) {
    const trails = new Map();
    const load = ({ tables }) => {
      let start = 0;
      for (let i = 0; i < tables.ids.length; i++) {
        trails.set(tables.ids[i], Array.from(tables.points.subarray(start, tables.ends[i])));
        start = tables.ends[i];
      }
    };
    for (let i = 0; i < count; i++) {
      for (const s of this.snapshots) if (s.before === i) load(s);
      for (const t of this.updates[i].newTrails) {
        if (t.color !== undefined) trails.set(t.id, []);
        else if (!trails.has(t.id)) fail(`points of trail ${t.id}, which never opened`);
        trails.get(t.id).push(t.p[0][0], t.p[0][1]);
      }
    }
    return new Map([...trails].map(([id, points]) => [id, points.join()]));
  }
}

// Opens a connection that hands every message to onMessage, from the first.
function open(protocols, onMessage = () => {}) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(URL, protocols, { perMessageDeflate: true });
    socket.on('message', onMessage);
    socket.once('open', () => resolve(socket));
    socket.once('error', reject);
  });
}

async function textWatcher() {
  const view = new View();
  const socket = await open([], (data, isBinary) => {
    if (isBinary) fail('binary message to a text client');
    const text = data.toString();
    if (text.startsWith('({newTrails:')) {
      const tables = parseSnapshot(text);
      if (!tables.ok) fail(`snapshot: ${tables.error}`);
      view.snapshot(tables);
      return;
    }
    const parsed = parseMessage(text);
    if (!parsed.ok) fail(`unparsable: ${text.slice(0, 80)}`);
    if (parsed.value.clientPlayerId !== undefined) view.id = parsed.value.clientPlayerId;
    if (parsed.value.players) view.update(parsed.value, null);
  });
  return { socket, view };
}

async function eventWatcher() {
  const view = new View();
  const decoder = new EventDecoder();
  const socket = await open([SUBPROTOCOL], (data, isBinary) => {
    if (!isBinary) fail('text message to an event client');
    for (const item of decoder.decode(data)) {
      if (item.error) fail(`decoder: ${item.error}`);
      if (item.send) socket.send(item.send);
      if (item.tables) view.snapshot(item.tables);
      if (item.decoded?.clientPlayerId !== undefined) view.id = item.decoded.clientPlayerId;
      if (item.decoded?.players) view.update(item.decoded, decoder.step);
    }
  });
  if (socket.protocol !== SUBPROTOCOL) fail(`the server agreed to '${socket.protocol}'`);
  return { socket, view, decoder };
}

// A bot presses and lets go of random keys, and asks to play again now and
// then (the server ignores that while it is alive).
async function bot(number) {
  const events = number % 2 === 1;
  const socket = await open(events ? [SUBPROTOCOL] : []);
  const send = (word) => socket.send(events ? clientMessages.command(word) : word);
  if (events) socket.send(clientMessages.nickname(`${NAMES[number % NAMES.length]} ${number}`));
  send('spacedown');
  const words = ['leftdown', 'leftup', 'rightdown', 'rightup', 'leftup', 'rightup'];
  const timer = setInterval(() => {
    if (socket.readyState !== WebSocket.OPEN) return;
    send(words[Math.floor(Math.random() * words.length)]);
    if (Math.random() < 0.3) send('spacedown');
  }, 120 + Math.floor(Math.random() * 120));
  return { socket, timer };
}

const text = await textWatcher();
while (text.view.updates.length === 0) await sleep(50);
const event = await eventWatcher();
const bots = [];
for (let n = 0; n < BOTS; n++) bots.push(await bot(n));
// A client that joins within a second of another gets the world state made for that one and
// the steps since: it must end up in the same world.
const late = await eventWatcher();
await sleep(SECONDS * 1000);
for (const b of bots) {
  clearInterval(b.timer);
  b.socket.close();
}
await sleep(500);
text.socket.close();
event.socket.close();
late.socket.close();

// Compares what an event watcher saw with the text watcher's view, step by step, and every
// trail after the last step they have in common. Returns the number of steps compared.
function compareWithText(watcher, name) {
  // The first text update that lists the watcher is the step after it joined.
  const first = text.view.updates.findIndex((u) => u.ids.has(watcher.view.id));
  if (first < 0 || watcher.view.updates.length === 0) fail(`${name}: the watchers never saw the same step`);
  const firstStep = watcher.view.updates.find((u) => u.ids.has(watcher.view.id))?.step;
  if (firstStep === undefined) fail(`${name}: never saw itself`);
  let compared = 0;
  let lastEvent = -1;
  for (const [index, u] of watcher.view.updates.entries()) {
    const t = text.view.updates[first + (u.step - firstStep)];
    if (!t) continue;
    lastEvent = index;
    if (t.players !== u.players) fail(`${name}: players differ at step ${u.step}:\n text:  ${t.players}\n event: ${u.players}`);
    if (t.fragments !== u.fragments) fail(`${name}: new trail points differ at step ${u.step}:\n text:  ${t.fragments}\n event: ${u.fragments}`);
    compared++;
  }
  const lastStep = watcher.view.updates[lastEvent].step;
  const textTrails = text.view.trailsAfter(first + (lastStep - firstStep) + 1);
  const eventTrails = watcher.view.trailsAfter(lastEvent + 1);
  for (const [id, points] of textTrails) {
    if (eventTrails.get(id) !== points) fail(`${name}: trail ${id} differs:\n text:  ${points}\n event: ${eventTrails.get(id)}`);
  }
  if (eventTrails.size !== textTrails.size) fail(`${name}: ${textTrails.size} trails against ${eventTrails.size}`);
  return { compared, trails: textTrails.size };
}

const { compared, trails } = compareWithText(event, 'the first event watcher');
const minimum = SECONDS * 30;
if (compared < minimum) fail(`only ${compared} steps compared, fewer than ${minimum}`);
const lateCompared = compareWithText(late, 'the late event watcher').compared;
if (lateCompared < minimum) fail(`only ${lateCompared} steps compared for the late watcher`);
if (BOTS > 1 && event.view.names.size === 0) fail('no nickname reached the event client');
// The points scored, as the highest total of any step: scores must have moved for the test to
// have shown anything about them.
const totalScore = (u) => u.players.split(' ').reduce((sum, p) => sum + Number(p.split(',').at(-1)), 0);
const points = Math.max(...text.view.updates.map(totalScore));
if (BOTS > 10 && points === 0) fail('nobody scored');
console.log(
  `${compared} steps equal (${lateCompared} for the late watcher), ${trails} trails, ` +
    `${event.view.names.size} names, ${points} points at most, ${event.decoder.resyncs + late.decoder.resyncs} resyncs`,
);
process.exit(0);
