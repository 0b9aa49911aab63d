// Wires the page together: link (connection and snapshot parsing, beside the
// page) → parser → playout → world → renderer, minimap and HUD, and
// keys/touches → link.

import { parseMessage } from './parser.js';
import { World } from './world.js';
import { Renderer } from './render.js';
import { Minimap } from './minimap.js';
import { attachInput } from './input.js';
import { openLink, wallClock } from './link.js';
import { Worlds } from './worlds.js';
import { Hud } from './hud.js';
import { Help } from './help.js';
import { Playout, headAt } from './playout.js';
import { playerName } from './world.js';
import { nearestLiving } from './herd.js';
import { CameraFollow } from './camerafollow.js';
import { BestLife } from './lives.js';
import { Sound } from './sound.js';
import { FrameRate } from './meter.js';
import { cleanNickname, storedNickname, storeNickname } from './nickname.js';

// How long "A new world begins" stays up, while the page reconnects.
const NEW_WORLD_NOTICE_MS = 3000;
// Frames kept by ?trace for measuring smoothness.
const TRACE_FRAMES = 20000;
// A death stays on screen at least this long before a key, click or the
// button brings the next life: a steering press made as the player died
// must not skip it.
const RESPAWN_AFTER_MS = 700;
const SHOW_FPS_KEY = 'grellow.showFps';

const storage = globalThis.localStorage;
const canvas = document.getElementById('game');
const renderer = new Renderer(canvas);
const minimap = new Minimap(document.getElementById('minimap'));
const help = new Help(document, storage);
const hud = new Hud(document, {
  onReconnect: () => worlds.reconnect() || connection.connect(),
  onRespawn: () => canRespawn() && steering.respawn(),
});
const bestLife = new BestLife(storage);
const cameraFollow = new CameraFollow();
const sound = new Sound(storage);
const frameRate = new FrameRate();
const trace = new URLSearchParams(location.search).has('trace') ? [] : null;
if (trace) globalThis.grellowTrace = trace;

let world;
let playout;
let dropped = 0;
let loadMs = null;
let newWorldUntil = -Infinity;
// The world of a player who was in the game when a new world began, when
// the server restarted on purpose, or when the page moved to another world:
// it joins again at once, on every new connection until the server shows it
// alive in another world (a server still stopping may take a connection and
// close it at once).
let rejoinFrom = null;
const noteRejoin = () => {
  if (world.ownPlayer?.alive) rejoinFrom = world;
};
let linkState = 'connecting';
let device = matchMedia('(pointer: coarse)').matches ? 'touch' : 'keys';
document.body.dataset.device = device;
// The death the page has reacted to, and the best life before it.
let deathSeen = null;
let bestBefore = bestLife.best;

// A new connection is a new player in a new snapshot.
function startWorld() {
  world = new World();
  playout = new Playout();
  renderer.setWorld(world);
  hud.showLoading(false);
}
startWorld();

function showLinkState(state, retryAt) {
  linkState = state;
  if (state === 'restarting' || state === 'moving') noteRejoin();
  hud.showConnection(state, retryAt);
}

// Where it connects is for `worlds` to say.
const connection = openLink(null, {
  onState: (state, retryAt) => {
    showLinkState(state, retryAt);
    worlds.onState(state);
  },
  onOpen: () => {
    startWorld();
    if (rejoinFrom) connection.send('spacedown');
    steering.resend();
  },
  onMessage: (text) => {
    const parsed = parseMessage(text);
    if (parsed.ok) receive(parsed.value);
    else {
      dropped++;
      console.warn(`dropped a message that does not parse (${parsed.error} at ${parsed.offset})`);
    }
  },
  // A link that decodes its messages itself hands them over as objects.
  onDecoded: receive,
  onSnapshotStart: snapshotStarted,
  onSnapshot: snapshotReady,
});
const worlds = new Worlds(document, location, { moveTo: (url, options) => connection.moveTo(url, options), showState: showLinkState });

function receive(message) {
  const now = performance.now();
  if (message.newWorld === true) {
    // The server is about to close every connection and start afresh.
    connection.expectRestart();
    newWorldUntil = now + NEW_WORLD_NOTICE_MS;
    noteRejoin();
    startWorld();
    return;
  }
  if (Number.isFinite(message.roundTrip)) {
    hud.showRoundTrip(message.roundTrip);
    return;
  }
  const update = Array.isArray(message.players);
  if (update) {
    connection.confirm();
    worlds.arrived();
  }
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

function canRespawn(now = performance.now()) {
  if (world.ownPlayer?.alive) return false;
  const death = world.lastDeath;
  return !death || now - death.at >= RESPAWN_AFTER_MS;
}

const steering = attachInput({
  target: window,
  surface: canvas,
  send: (command) => {
    if (command === 'leftdown' || command === 'rightdown') sound.play('turn');
    connection.send(command);
  },
  canRespawn: () => canRespawn(),
  onDevice: (kind) => {
    device = kind;
    document.body.dataset.device = kind;
  },
  onTouchSides: (sides) => hud.showTouchSides(sides),
  // While dead, ← and → choose whom the camera follows.
  onSideKey: (side) => cameraFollow.choose(world, performance.now(), side === 'left' ? -1 : 1),
  helpOpen: () => help.open,
});

// The name, beside Play on the first screen; sound and the frame rate, in
// the help.
const nicknameInput = document.getElementById('nickname');
const soundBox = document.getElementById('sound');
const fpsBox = document.getElementById('show-fps');
nicknameInput.value = storedNickname(storage);
connection.nickname?.(nicknameInput.value);
const takeNickname = () => {
  const name = cleanNickname(nicknameInput.value);
  nicknameInput.value = name;
  storeNickname(storage, name);
  connection.nickname?.(name);
};
nicknameInput.addEventListener('change', takeNickname);
document.getElementById('join').addEventListener('submit', (e) => {
  e.preventDefault();
  takeNickname();
  if (canRespawn()) steering.respawn();
});
document.getElementById('settings').addEventListener('submit', (e) => {
  e.preventDefault();
  help.hide();
});
soundBox.checked = sound.on;
soundBox.addEventListener('change', () => sound.setOn(soundBox.checked));
const readFlag = (key) => {
  try {
    return storage?.getItem(key) === 'yes';
  } catch {
    return false;
  }
};
let showFps = readFlag(SHOW_FPS_KEY);
fpsBox.checked = showFps;
fpsBox.addEventListener('change', () => {
  showFps = fpsBox.checked;
  try {
    storage?.setItem(SHOW_FPS_KEY, showFps ? 'yes' : 'no');
  } catch {
    // Not kept past this visit.
  }
});

window.addEventListener('resize', () => renderer.resize());

// Nothing to join or steer while the link is down; the connection pill
// says why. A death carries the best life before it, and whom the camera
// shows meanwhile.
function noticeAt(now, follow) {
  if (now < newWorldUntil) return { kind: 'newWorld' };
  if (linkState !== 'connected' && linkState !== 'silent') return null;
  const notice = world.visibleNotice(now);
  if (notice?.kind !== 'death') return notice;
  const watching = follow.role ? { name: playerName(world.players.get(follow.id)), role: follow.role } : null;
  return { ...notice, best: bestBefore, watching };
}

// A new death: its sound, the help out of the way, the best life kept.
function reactToDeath(notice) {
  if (notice?.kind !== 'death') return;
  if (deathSeen !== notice.at) {
    deathSeen = notice.at;
    bestBefore = bestLife.best;
    sound.play('death');
    help.hide();
  }
  // Points of the step of the death may come just after it.
  bestLife.offer({ points: notice.lifePoints, ms: notice.lifeMs });
}

function frame(now) {
  applyDue(now);
  if (rejoinFrom !== world && world.ownPlayer?.alive) rejoinFrom = null;
  const fps = frameRate.frame(now);
  const next = playout.nextPositions();
  const heads = new Map();
  for (const player of world.players.values()) {
    const [x, y] = headAt(player, next, playout.fraction);
    heads.set(player.id, { player, id: player.id, alive: player.alive, x, y });
  }
  const follow = cameraFollow.followed(world, now);
  const notice = noticeAt(now, follow);
  reactToDeath(notice);
  const own = heads.get(world.ownId);
  const dead = world.lastDeath && own && !own.alive;
  const crash = dead ? { x: own.x, y: own.y, at: world.lastDeath.at } : null;
  renderer.frame(heads, { now, follow: follow.id, crash, killer: dead ? world.lastDeath.killer : null, keepClear: hud.keepClear() });
  minimap.draw(heads, world.ownId, renderer.camera, now);

  const herd = own?.alive ? nearestLiving(heads.values(), own) : null;
  if (herd) {
    herd.onScreen = renderer.onScreen(herd.player.x, herd.player.y);
    herd.screenDistance = (herd.distance * renderer.scale) / renderer.dpr;
  }
  const { scored } = hud.update({
    world,
    notice,
    canRespawn: canRespawn(now),
    herd,
    device,
    screen: { width: innerWidth, height: innerHeight },
    fps: showFps ? fps : null,
    follow: follow.id,
    labels: renderer.labels.map(({ id, box }) => [id, box.left, box.top, box.right, box.bottom].map((v) => Math.round(v / renderer.dpr)).join(',')).join(' '),
    dropped,
    loadMs,
  });
  if (scored) sound.play('point');
  if (trace && trace.length < TRACE_FRAMES) trace.push([now, renderer.camera[0], renderer.camera[1]]);
  requestAnimationFrame(frame);
}

worlds.start();
requestAnimationFrame(frame);
