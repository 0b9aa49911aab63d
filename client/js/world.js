// The client's picture of the game: players, trails and the current notice,
// kept up to date from parsed server messages. No DOM here; every function
// that depends on time takes `now` (milliseconds) as an argument.

export const STEP_MS = 29;
export const CELL_SIZE = 400;
export const RESTART_HINT = 'Press space to restart';
export const DEATH_DETAIL = { wall: 'You hit a trail', herd: 'You strayed too far from the herd' };

// A respawn or a lost update moves a head further than this in one step;
// such a move is shown at once rather than slid across the screen.
const JUMP_DISTANCE = 40;
// The restart hint is repeated every step while it applies, so it is shown
// only briefly after the last repetition; other hints stay a while.
const REPEATED_HINT_MS = 300;
const HINT_MS = 4000;
const RECENT_TRAILS = 16;
const COLOR = /^#[0-9a-fA-F]{6}$/;

const isId = (v) => Number.isInteger(v);
const isPoint = (p) => Array.isArray(p) && p.length === 2 && Number.isFinite(p[0]) && Number.isFinite(p[1]);

// Where a head is drawn at `now`: slid from where it was drawn when the last
// update arrived towards the position that update gave.
export function headPosition(player, now, interval = STEP_MS) {
  const t = Math.min(1, Math.max(0, (now - player.at) / interval));
  return [player.fromX + (player.x - player.fromX) * t, player.fromY + (player.y - player.fromY) * t];
}

export class World {
  constructor() {
    this.ownId = null;
    this.players = new Map();
    this.trails = new Map();
    this.notice = null;
    this.totalPoints = 0;
    // Continuing fragments for a trail this client never saw open.
    this.orphanFragments = 0;
    // Parsed items that lack a field or carry one of the wrong type.
    this.rejectedItems = 0;
    this.ignoredMessages = 0;
    this.updates = 0;
    this.stepInterval = STEP_MS;
    this.lastUpdateAt = null;
    // Trails whose points grew since the renderer last asked.
    this.touchedTrails = new Set();
    // Bumped when a trail is replaced, so that indexes built on it start over.
    this.trailGeneration = 0;
    this.recentTrails = new Map();
  }

  // Applies one parsed message; returns false when it held nothing known.
  apply(message, now) {
    let known = false;
    for (const [member, handler] of HANDLERS) {
      if (message[member] === undefined) continue;
      handler(this, message, now);
      known = true;
    }
    if (!known) this.ignoredMessages++;
    return known;
  }

  get ownPlayer() {
    return this.ownId === null ? undefined : this.players.get(this.ownId);
  }

  takeTouchedTrails() {
    const touched = this.touchedTrails;
    this.touchedTrails = new Set();
    return touched;
  }

  scoreboard() {
    return [...this.players.values()]
      .sort((a, b) => b.score - a.score || a.id - b.id)
      .map((p) => ({ id: p.id, score: p.score, color: p.color, alive: p.alive, own: p.id === this.ownId }));
  }

  // The notice to show over the game at `now`, or null.
  visibleNotice(now) {
    const own = this.ownPlayer;
    const notice = this.notice;
    if (own && !own.alive) {
      if (notice && notice.cause) return { kind: 'death', text: notice.text, detail: DEATH_DETAIL[notice.cause] };
      return { kind: 'start', text: 'Press space to start', detail: null };
    }
    if (!notice || notice.cause) return null;
    const lasts = notice.text === RESTART_HINT ? REPEATED_HINT_MS : HINT_MS;
    return now - notice.at <= lasts ? { kind: 'hint', text: notice.text, detail: null } : null;
  }

  // "id:points" of the trails that grew last, newest first.
  recentTrailSummary() {
    return [...this.recentTrails.values()]
      .reverse()
      .map((t) => `${t.id}:${t.points.length / 2}`)
      .join(' ');
  }

  startTrail(item) {
    if (this.trails.has(item.id)) {
      this.totalPoints -= this.trails.get(item.id).points.length / 2;
      this.trailGeneration++;
    }
    const trail = { id: item.id, color: item.color, blockX: item.blockX, blockY: item.blockY, points: [] };
    this.trails.set(item.id, trail);
    return trail;
  }

  addTrailItem(item) {
    if (!isId(item.id) || !Array.isArray(item.p) || !item.p.every(isPoint)) {
      this.rejectedItems++;
      return null;
    }
    let trail;
    if (typeof item.color === 'string') {
      trail = this.startTrail({ ...item, color: COLOR.test(item.color) ? item.color : null });
    } else {
      trail = this.trails.get(item.id);
      if (!trail) {
        // The opening was missed (dropped as unparsable, say): keep the
        // points in a neutral colour rather than lose them.
        this.orphanFragments++;
        trail = this.startTrail({ ...item, color: null });
      }
    }
    for (const [x, y] of item.p) trail.points.push(x, y);
    this.totalPoints += item.p.length;
    this.touchedTrails.add(trail);
    this.recentTrails.delete(trail.id);
    this.recentTrails.set(trail.id, trail);
    if (this.recentTrails.size > RECENT_TRAILS) this.recentTrails.delete(this.recentTrails.keys().next().value);
    return trail;
  }

  updatePlayers(list, now) {
    const seen = new Map();
    for (const item of list) {
      if (!isId(item.id) || !isPoint(item.pos) || typeof item.alive !== 'boolean') {
        this.rejectedItems++;
        continue;
      }
      seen.set(item.id, this.movePlayer(item, now));
    }
    // Heads slide over the measured time between updates; measured after
    // moving them, as they were drawn with the previous measure.
    if (this.lastUpdateAt !== null) {
      const gap = Math.min(100, Math.max(10, now - this.lastUpdateAt));
      this.stepInterval += (gap - this.stepInterval) * 0.1;
    }
    this.lastUpdateAt = now;
    this.updates++;
    // Every update lists every player, so one that is missing has left.
    this.players = seen;
    const own = this.ownPlayer;
    if (own && own.alive && this.notice && this.notice.cause) this.notice = null;
  }

  movePlayer(item, now) {
    const [x, y] = item.pos;
    const old = this.players.get(item.id);
    let from = [x, y];
    if (old && old.alive === item.alive) {
      const drawn = headPosition(old, now, this.stepInterval);
      if (Math.hypot(x - drawn[0], y - drawn[1]) < JUMP_DISTANCE) from = drawn;
    }
    return {
      id: item.id,
      x,
      y,
      fromX: from[0],
      fromY: from[1],
      at: now,
      alive: item.alive,
      color: typeof item.color === 'string' && COLOR.test(item.color) ? item.color : null,
      score: Number.isFinite(item.score) ? item.score : 0,
      trailId: null,
    };
  }

  // A trail whose newest point is exactly where a living head is belongs to
  // that head; everyone gets the same text, so the numbers match exactly.
  linkHeadsToTrails(changed) {
    const heads = new Map();
    for (const p of this.players.values()) if (p.alive) heads.set(`${p.x},${p.y}`, p);
    for (const trail of changed) {
      const n = trail.points.length;
      const head = heads.get(`${trail.points[n - 2]},${trail.points[n - 1]}`);
      if (head) head.trailId = trail.id;
    }
  }
}

function onWelcome(world, message) {
  if (isId(message.clientPlayerId)) world.ownId = message.clientPlayerId;
  else world.rejectedItems++;
}

function onPlayers(world, message, now) {
  if (Array.isArray(message.players)) world.updatePlayers(message.players, now);
  else world.rejectedItems++;
}

function onTrails(world, message) {
  if (!Array.isArray(message.newTrails)) {
    world.rejectedItems++;
    return;
  }
  const changed = [];
  for (const item of message.newTrails) {
    const trail = item !== null && typeof item === 'object' ? world.addTrailItem(item) : (world.rejectedItems++, null);
    if (trail) changed.push(trail);
  }
  if (message.players !== undefined) world.linkHeadsToTrails(changed);
}

function onServerMessage(world, message, now) {
  if (typeof message.serverMessage !== 'string') {
    world.rejectedItems++;
    return;
  }
  const cause = message.deathByWall === true ? 'wall' : message.deathBySheep === true ? 'herd' : null;
  world.notice = { text: message.serverMessage, cause, at: now };
}

function onPlayerLeft(world, message) {
  world.players.delete(message.playerDisconnected);
}

// Players come before trails so that trails can be linked to the heads'
// new positions.
const HANDLERS = [
  ['clientPlayerId', onWelcome],
  ['players', onPlayers],
  ['newTrails', onTrails],
  ['serverMessage', onServerMessage],
  ['playerDisconnected', onPlayerLeft],
];
