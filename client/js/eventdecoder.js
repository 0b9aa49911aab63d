// The page's side of the event protocol (docs/protocol.md): keeps the
// world as the server's step records tell it, repeats the server's
// arithmetic, and hands the page the same objects the text protocol's
// messages parse into, so the page cannot tell the two apart. Only what
// the text protocol cannot carry is added: `name` on players, `killer` on
// a wall death, `deaths` (who died in the step, how, and on whose trail)
// beside the players of a step that had any, and `{ roundTrip }`.

import { ByteReader, DecodeError, clientMessages } from './eventbytes.js';
import { move, cellOf, displayUnits, checkValue, HERD_DISTANCE } from './eventrules.js';
import { Tables } from './snapshot.js';

export const SUBPROTOCOL = 'grellow.v1';
const VERSION = 1;

const MESSAGE = { welcome: 1, worldState: 2, step: 3, restartHint: 4, pong: 5, newWorld: 6 };
const SECTION = { joins: 1, names: 2, respawns: 3, keys: 4, leaves: 5, gaps: 6, trails: 7, wallDeaths: 8, herdDeaths: 9 };
const FLAG = { alive: 1, left: 2, right: 4, drawing: 8, named: 16 };

const RESTART = 'Press space to restart';
const STEER = 'Steer with left and right arrows';

// What decode() gives, in order:
//   { decoded } an object as parseMessage(text).value gives for the text
//     message with the same meaning;
//   { tables } the trails of a world state, as parseSnapshot gives them;
//   { send } bytes the link is to send to the server (a resync request);
//   { error } a message broke the protocol: the world state is asked for
//     again.
export class EventDecoder {
  constructor({ now = () => performance.now() } = {}) {
    this.now = now;
    this.ownId = null;
    this.players = new Map();
    this.step = null; // the last step applied; null until a world state
    this.waitingForState = true;
    this.pings = new Map();
    this.nextPing = 1;
    this.resyncs = 0;
  }

  decode(data) {
    const out = [];
    try {
      this.read(new ByteReader(data instanceof Uint8Array ? data : new Uint8Array(data)), out);
    } catch (e) {
      if (!(e instanceof DecodeError)) throw e;
      // What was made of the broken message is dropped with it.
      out.length = 0;
      out.push({ error: e.message });
      if (this.ownId !== null) this.resync(out);
    }
    return out;
  }

  read(reader, out) {
    switch (reader.u8()) {
      case MESSAGE.welcome:
        this.welcome(reader, out);
        break;
      case MESSAGE.worldState:
        this.worldState(reader, out);
        break;
      case MESSAGE.step:
        if (!this.waitingForState) this.applyStep(reader, out);
        break;
      case MESSAGE.restartHint:
        out.push({ decoded: { serverMessage: RESTART } });
        break;
      case MESSAGE.pong:
        this.pong(reader, out);
        break;
      case MESSAGE.newWorld:
        out.push({ decoded: { serverMessage: 'A new world begins', newWorld: true } });
        break;
      default: // a later version's; ignored
    }
  }

  // A ping to send now; its answer comes back as { roundTrip }.
  ping() {
    const token = this.nextPing++ >>> 0;
    this.pings.set(token, this.now());
    // Unanswered pings are forgotten after a while.
    if (this.pings.size > 16) this.pings.delete(this.pings.keys().next().value);
    return clientMessages.ping(token);
  }

  welcome(reader, out) {
    const version = reader.uint();
    if (version > VERSION) throw new DecodeError(`protocol version ${version}`);
    this.ownId = reader.uint();
    out.push({ decoded: { clientPlayerId: this.ownId } });
  }

  pong(reader, out) {
    const sentAt = this.pings.get(reader.u32());
    if (sentAt === undefined) return;
    this.pings.clear();
    out.push({ decoded: { roundTrip: Math.round(this.now() - sentAt) } });
  }

  worldState(reader, out) {
    const step = reader.uint();
    reader.uint(); // the next trail id: each step's trails section says it again
    const players = new Map();
    for (let n = reader.uint(); n > 0; n--) {
      const id = reader.uint();
      const flags = reader.u8();
      const player = { id, color: reader.rgb(), x: reader.sint(), y: reader.sint(), heading: reader.f32(), score: reader.sint() };
      player.alive = (flags & FLAG.alive) !== 0;
      player.left = (flags & FLAG.left) !== 0;
      player.right = (flags & FLAG.right) !== 0;
      player.trail = null;
      player.name = undefined;
      if (flags & FLAG.drawing) player.trail = { id: reader.uint(), cell: null };
      if (flags & FLAG.named) player.name = reader.text();
      players.set(id, player);
    }
    const tables = readTrails(reader);
    // A drawing player's trail keeps the cell of its first point.
    const cells = new Map();
    for (let i = 0; i < tables.ids.length; i++) cells.set(tables.ids[i], [tables.blockX[i], tables.blockY[i]]);
    for (const player of players.values()) {
      if (player.trail) player.trail.cell = cells.get(player.trail.id) ?? [cellOf(player.x), cellOf(player.y)];
    }
    this.players = players;
    this.step = step;
    this.waitingForState = false;
    out.push({ tables: tables.result() });
  }

  applyStep(reader, out) {
    const step = reader.uint();
    const check = reader.u32();
    if (step <= this.step) return; // already in the world state
    if (step !== this.step + 1) return this.resync(out);
    this.step = step;
    const sections = new Map();
    while (!reader.done) {
      const tag = reader.uint();
      sections.set(tag, reader.slice(reader.uint()));
    }
    const notices = [];
    const deaths = [];
    const section = (tag, read) => {
      const part = sections.get(tag);
      if (part) read(part);
    };
    section(SECTION.joins, (r) => this.joins(r));
    section(SECTION.names, (r) => byId(r, (id) => this.withPlayer(id).name = r.text()));
    section(SECTION.respawns, (r) => byId(r, (id) => this.respawn(id, r, notices)));
    section(SECTION.keys, (r) =>
      byId(r, (id) => {
        const keys = r.u8();
        const player = this.withPlayer(id);
        player.left = (keys & 1) !== 0;
        player.right = (keys & 2) !== 0;
      }),
    );
    section(SECTION.leaves, (r) => byId(r, (id) => this.leave(id, notices)));
    const newTrails = this.moveAll();
    section(SECTION.gaps, (r) => byId(r, (id) => (this.withPlayer(id).trail = null)));
    section(SECTION.trails, (r) => this.openTrails(r, newTrails));
    section(SECTION.wallDeaths, (r) => this.wallDeaths(r, notices, deaths));
    section(SECTION.herdDeaths, (r) =>
      byId(r, (id) => {
        this.withPlayer(id).alive = false;
        deaths.push({ id, cause: 'herd' });
        if (id === this.ownId) notices.push({ serverMessage: RESTART, deathBySheep: true });
      }),
    );
    if (checkValue(this.players.values()) !== check) return this.resync(out);
    for (const notice of notices) out.push({ decoded: notice });
    const update = { players: this.playerObjects(), newTrails };
    if (deaths.length > 0) update.deaths = deaths;
    out.push({ decoded: update });
  }

  // The world went wrong here: nothing more is applied until the world
  // state asked for arrives.
  resync(out) {
    this.waitingForState = true;
    this.resyncs++;
    out.push({ send: clientMessages.resync() });
  }

  withPlayer(id) {
    const player = this.players.get(id);
    if (!player) throw new DecodeError(`unknown player ${id}`);
    return player;
  }

  joins(r) {
    for (let n = r.uint(); n > 0; n--) {
      const id = r.uint();
      this.players.set(id, { id, color: r.rgb(), x: 0, y: 0, heading: 0, score: 0, alive: false, left: false, right: false, trail: null, name: undefined });
    }
  }

  respawn(id, r, notices) {
    const player = this.withPlayer(id);
    player.x = r.sint();
    player.y = r.sint();
    player.heading = r.f32();
    player.alive = true;
    player.trail = null;
    if (id === this.ownId) notices.push({ serverMessage: STEER });
  }

  leave(id, notices) {
    // A world state sent after the leave no longer holds the player.
    if (!this.players.delete(id)) return;
    if (id !== this.ownId) notices.push({ playerDisconnected: id });
  }

  // Every living head moves, and a drawing one adds its point.
  moveAll() {
    const fragments = [];
    for (const player of this.players.values()) {
      if (!player.alive) continue;
      move(player);
      const trail = player.trail;
      if (trail) fragments.push({ id: trail.id, blockX: trail.cell[0], blockY: trail.cell[1], p: [[displayUnits(player.x), displayUnits(player.y)]] });
    }
    return fragments;
  }

  openTrails(r, fragments) {
    let id = r.uint();
    for (let n = r.uint(); n > 0; n--, id++) {
      const player = this.withPlayer(r.uint());
      const cell = [cellOf(player.x), cellOf(player.y)];
      player.trail = { id, cell };
      fragments.push({ id, color: player.color, blockX: cell[0], blockY: cell[1], p: [[displayUnits(player.x), displayUnits(player.y)]] });
    }
  }

  // In the server's order: a player who dies later in the step has
  // already scored from the deaths before it.
  wallDeaths(r, notices, deaths) {
    const reach = HERD_DISTANCE * HERD_DISTANCE;
    for (let n = r.uint(); n > 0; n--) {
      const victim = this.withPlayer(r.uint());
      const killer = r.uint();
      victim.alive = false;
      deaths.push({ id: victim.id, cause: 'wall', killer });
      for (const witness of this.players.values()) {
        if (!witness.alive) continue;
        const dx = witness.x - victim.x;
        const dy = witness.y - victim.y;
        if (dx * dx + dy * dy < reach) witness.score++;
      }
      if (victim.id === this.ownId) notices.push({ serverMessage: RESTART, deathByWall: true, killer });
    }
  }

  playerObjects() {
    const objects = [];
    for (const p of this.players.values()) {
      const object = { id: p.id, pos: [displayUnits(p.x), displayUnits(p.y)], alive: p.alive, color: p.color, score: p.score };
      if (p.name !== undefined) object.name = p.name;
      objects.push(object);
    }
    return objects;
  }
}

// Ids of a section ordered by id come as differences.
function byId(r, each) {
  let id = 0;
  for (let n = r.uint(); n > 0; n--) {
    id += r.uint();
    each(id);
  }
}

// The trails of a world state into the snapshot's tables, in display
// units; each point is its step's difference from the step before.
function readTrails(reader) {
  const count = reader.uint();
  const tables = new Tables(1024);
  for (let i = 0; i < count; i++) {
    const id = reader.uint();
    const color = reader.rgb();
    const points = reader.uint();
    if (points < 1) throw new DecodeError(`trail ${id} without points`);
    let x = reader.sint();
    let y = reader.sint();
    const blockX = cellOf(x);
    const blockY = cellOf(y);
    tables.push(displayUnits(x), displayUnits(y));
    let dx = 0;
    let dy = 0;
    for (let k = 1; k < points; k++) {
      dx += reader.sint();
      dy += reader.sint();
      x += dx;
      y += dy;
      tables.push(displayUnits(x), displayUnits(y));
    }
    tables.endTrail(id, color, blockX, blockY);
  }
  if (!reader.done) throw new DecodeError('bytes after the trails');
  return tables;
}
