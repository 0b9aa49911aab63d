// Wires the page together: link (connection and snapshot parsing, beside the
// page) → parser → playout → world → renderer, minimap and HUD, and
// keys/touches → link.

import { parseMessage } from './parser.js';
import { World } from './world.js';
import { Renderer } from './render.js';
import { Minimap } from './minimap.js';
import { attachInput } from './input.js';
import { serverUrl } from './connection.js';
import { openLink, wallClock } from './link.js';
import { Hud } from './hud.js';
import { Help } from './help.js';
import { Playout, headAt } from './playout.js';
import { nearestLiving } from './herd.js';

// How long "A new world begins" stays up, while the page reconnects.
const NEW_WORLD_NOTICE_MS = 3000;
// Frames kept by ?trace for measuring smoothness.
const TRACE_FRAMES = 20000;

const canvas = document.getElementById('game');
const renderer = new Renderer(canvas);
const minimap = new Minimap(document.getElementById('minimap'));
const help = new Help(document, globalThis.localStorage);
const hud = new Hud(document, { onReconnect: () => connection.connect() });
const trace = new URLSearchParams(location.search).has('trace') ? [] : null;
if (trace) globalThis.grellowTrace = trace;

let world;
let playout;
let dropped = 0;
let loadMs = null;
let newWorldUntil = -Infinity;
// A player who was in the game when a new world began joins the new one
// at once.
let rejoin = false;
let linkState = 'connecting';
let device = matchMedia('(pointer: coarse)').matches ? 'touch' : 'keys';
document.body.dataset.device = device;

// A new connection is a new player in a new snapshot.
function startWorld() {
  world = new World();
  playout = new Playout();
  renderer.setWorld(world);
  hud.showLoading(false);
}
startWorld();

const connection = openLink(serverUrl(location), {
  onState: (state, retryAt) => {
    linkState = state;
    hud.showConnection(state, retryAt);
  },
  onOpen: () => {
    startWorld();
    if (rejoin) connection.send('spacedown');
    rejoin = false;
    steering.resend();
  },
  onMessage: receive,
  onDecoded: (message) => handle(message, performance.now()),
  onSnapshotStart: snapshotStarted,
  onSnapshot: snapshotReady,
});

function receive(text) {
  const now = performance.now();
  const parsed = parseMessage(text);
  if (!parsed.ok) {
    dropped++;
    console.warn(`dropped a message that does not parse (${parsed.error} at ${parsed.offset})`);
    return;
  }
  handle(parsed.value, now);
}

// A message as an object, parsed from text or decoded by the link.
function handle(message, now) {
  if (message.newWorld === true) {
    // The server is about to close every connection and start afresh.
    connection.expectRestart();
    newWorldUntil = now + NEW_WORLD_NOTICE_MS;
    rejoin = world.ownPlayer?.alive === true;
    startWorld();
    return;
  }
  const update = Array.isArray(message.players);
  if (update) connection.confirm();
  playout.push({ update, message, positions: update ? positionsOf(message.players) : null }, now);
  if (playout.tooLong) applyDue(now);
}

// The snapshot is parsed beside the page; until it is ready, everything
// after it waits in the playout.
const pendingSnapshots = new Map();

function snapshotStarted(number, arrivedAt) {
  const entry = { ready: false, snapshot: null, arrivedAt };
  pendingSnapshots.set(number, { entry, forPlayout: playout });
  playout.push(entry, performance.now());
  hud.showLoading(true);
}

function snapshotReady(number, tables) {
  const pending = pendingSnapshots.get(number);
  pendingSnapshots.delete(number);
  if (!pending || pending.forPlayout !== playout) return; // the connection moved on meanwhile
  pending.entry.snapshot = tables;
  pending.entry.ready = true;
  applyDue(performance.now());
}

const positionsOf = (players) => {
  const positions = new Map();
  for (const p of players) {
    if (Array.isArray(p?.pos)) positions.set(p.id, { x: p.pos[0], y: p.pos[1], alive: p.alive === true });
  }
  return positions;
};

function applyDue(now) {
  for (const entry of playout.take(now)) {
    if (entry.snapshot) applySnapshot(entry.snapshot, entry.arrivedAt);
    else world.apply(entry.message, now);
  }
}

function applySnapshot(tables, arrivedAt) {
  hud.showLoading(false);
  if (!tables.ok) {
    dropped++;
    console.warn(`dropped a trail snapshot that does not parse (${tables.error})`);
    return;
  }
  renderer.adoptSnapshot(tables.cells, world.loadSnapshot(tables));
  loadMs = Math.round(wallClock() - arrivedAt);
}

const steering = attachInput({
  target: window,
  surface: canvas,
  send: (command) => connection.send(command),
  canRespawn: () => !world.ownPlayer?.alive,
  onDevice: (kind) => {
    device = kind;
    document.body.dataset.device = kind;
  },
  paused: () => help.open,
});

window.addEventListener('resize', () => renderer.resize());

// Nothing to join or steer while the link is down; the connection pill
// says why.
function noticeAt(now) {
  if (now < newWorldUntil) return { kind: 'newWorld' };
  return linkState === 'connected' || linkState === 'silent' ? world.visibleNotice(now) : null;
}

function frame(now) {
  applyDue(now);
  const next = playout.nextPositions();
  const heads = new Map();
  for (const player of world.players.values()) {
    const [x, y] = headAt(player, next, playout.fraction);
    heads.set(player.id, { player, id: player.id, alive: player.alive, x, y });
  }
  renderer.frame(heads);
  minimap.draw(heads, world.ownId, renderer.camera);

  const own = heads.get(world.ownId);
  const herd = own?.alive ? nearestLiving(heads.values(), own) : null;
  if (herd) herd.onScreen = renderer.onScreen(herd.player.x, herd.player.y);
  hud.update({
    world,
    notice: noticeAt(now),
    herd,
    device,
    screen: { width: innerWidth, height: innerHeight },
    dropped,
    loadMs,
  });
  if (trace && trace.length < TRACE_FRAMES) trace.push([now, renderer.camera[0], renderer.camera[1]]);
  requestAnimationFrame(frame);
}

connection.connect();
requestAnimationFrame(frame);
