// The client's picture of the game: players, trails and the current notice,
// kept up to date from parsed server messages. No DOM here; every function
// that depends on time takes `now` (milliseconds) as an argument.

export const CELL_SIZE = 400;
// The herd rule in display units: the nearest other living player must stay
// within HERD_LIMIT; past HERD_WARNING the server starts warning.
export const HERD_WARNING = 400;
export const HERD_LIMIT = 800;

// The server's texts, which the page turns into its own words.
const RESTART_HINT = 'Press space to restart';
const STEERING_HINT = 'Steer with left and right arrows';

// A head moving further than this in one step (display units) respawned or
// skipped updates: it is not carried on from where it was.
const JUMP_DISTANCE = 40;
// The restart hint is repeated every step while it applies, before the
// step's update: it counts until an update comes without it, and at most
// briefly when updates stop; other hints stay a while.
const REPEATED_HINT_MS = 300;
const HINT_MS = 4000;
const RECENT_TRAILS = 16;
// Deaths kept for the kill feed, newest last.
const RECENT_DEATHS = 3;
const COLOR = /^#[0-9a-fA-F]{6}$/;
// A name players choose: 1 to 16 characters, none of them a control or
// formatting character, except a zero-width joiner that holds an emoji
// sequence together (a family, a profession).
const MAX_NAME = 16;
const SHOWN = /^[^\p{C}]+$/u;
const EMOJI_JOINER = /(?<=\p{Extended_Pictographic}[\u{FE0F}\u{1F3FB}-\u{1F3FF}]?)\u200D(?=\p{Extended_Pictographic})/guy;

// Whether the character at `offset` of `text` is a joiner inside an emoji
// sequence.
export function joinsEmoji(text, offset) {
  EMOJI_JOINER.lastIndex = offset;
  return EMOJI_JOINER.test(text);
}

// The name a player chose, when it is one the page shows.
export const validName = (name) =>
  typeof name === 'string' && [...name].length <= MAX_NAME && SHOWN.test(name.replace(/\u200D/g, (c, i) => (joinsEmoji(name, i) ? '' : c))) && name.trim() !== '';

// A player as the page names it: the name it chose, else its number.
export const playerName = (player) => player?.name ?? `Player ${player?.id}`;

const isId = (v) => Number.isInteger(v);
const isPoint = (p) => Array.isArray(p) && p.length === 2 && Number.isFinite(p[0]) && Number.isFinite(p[1]);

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
    // Trails whose points grew since the renderer last asked.
    this.touchedTrails = new Set();
    // Bumped when a trail is replaced, so that indexes built on it start over.
    this.trailGeneration = 0;
    this.recentTrails = new Map();
    // The own player's current life, { startedAt, startScore }, from the
    // respawn (the steering hint, or the first update that shows it alive)
    // until its death.
    this.life = null;
    // The own player's last death: { cause, killer, at, lifeMs, startScore }.
    this.lastDeath = null;
    // The last few deaths of anyone, for the kill feed: { id, name, cause
    // ('wall', 'herd', or null when the link does not tell), killer,
    // killerName, at }.
    this.deaths = [];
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

  // What to tell the player at `now`, as a kind the page puts in words:
  // 'start' (not in the game yet on this connection), 'death' (the last
  // death, until the player is seen alive again), 'tooFar' (alive, but the
  // server warns that the others are far), 'steer' (just respawned),
  // 'other' (any other text), or null.
  visibleNotice(now) {
    const own = this.ownPlayer;
    const notice = this.notice;
    if (this.ownId === null) return null;
    if (!own || !own.alive) {
      // Between a respawn and the update that shows it, the death stays up.
      const death = this.lastDeath;
      if (!death) return { kind: 'start' };
      return {
        kind: 'death',
        cause: death.cause,
        killer: death.killer,
        at: death.at,
        lifeMs: death.lifeMs,
        lifePoints: own ? own.score - death.startScore : 0,
        score: own ? own.score : 0,
      };
    }
    if (!notice || notice.cause) return null;
    if (notice.text === RESTART_HINT) return now - notice.at <= REPEATED_HINT_MS && this.updates - notice.updates <= 1 ? { kind: 'tooFar' } : null;
    if (now - notice.at > HINT_MS) return null;
    return notice.text === STEERING_HINT ? { kind: 'steer' } : { kind: 'other', text: notice.text };
  }

  // "id:points" of the trails that grew last, newest first.
  recentTrailSummary() {
    return [...this.recentTrails.values()]
      .reverse()
      .map((t) => `${t.id}:${t.points.length / 2}`)
      .join(' ');
  }

  // Takes in the tables of a parsed trail snapshot (see snapshot.js) and
  // returns its trails in table order. They are not marked as touched: the
  // snapshot comes indexed.
  loadSnapshot(tables) {
    const trails = [];
    let start = 0;
    for (let i = 0; i < tables.ids.length; i++) {
      const end = tables.ends[i];
      const trail = this.startTrail({ id: tables.ids[i], color: tables.colors[i], blockX: tables.blockX[i], blockY: tables.blockY[i] });
      trail.points = tables.points.subarray(start, end);
      this.totalPoints += (end - start) / 2;
      trails.push(trail);
      start = end;
    }
    this.rejectedItems += tables.rejected;
    return trails;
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
    // Trails from the snapshot hold their points in a shared typed array.
    if (!Array.isArray(trail.points)) trail.points = Array.from(trail.points);
    for (const [x, y] of item.p) trail.points.push(x, y);
    this.totalPoints += item.p.length;
    this.touchedTrails.add(trail);
    this.recentTrails.delete(trail.id);
    this.recentTrails.set(trail.id, trail);
    if (this.recentTrails.size > RECENT_TRAILS) this.recentTrails.delete(this.recentTrails.keys().next().value);
    return trail;
  }

  updatePlayers(list, now, deaths) {
    const wasAlive = this.ownPlayer?.alive === true;
    const seen = new Map();
    for (const item of list) {
      if (!isId(item.id) || !isPoint(item.pos) || typeof item.alive !== 'boolean') {
        this.rejectedItems++;
        continue;
      }
      seen.set(item.id, this.movePlayer(item, now));
    }
    this.noteDeaths(seen, Array.isArray(deaths) ? deaths : [], now);
    this.updates++;
    // Every update lists every player, so one that is missing has left.
    this.players = seen;
    const own = this.ownPlayer;
    if (own && own.alive && this.notice && this.notice.cause) this.notice = null;
    if (own?.alive && !wasAlive && !this.life) this.startLife(now);
  }

  // Players seen alive before and dead now, told as the link tells it: the
  // event protocol names the cause and the killer of everyone; the text
  // protocol only of the own player.
  noteDeaths(seen, told, now) {
    const how = new Map(told.filter((d) => d && isId(d.id)).map((d) => [d.id, d]));
    for (const player of seen.values()) {
      if (player.alive || !this.players.get(player.id)?.alive) continue;
      const own = player.id === this.ownId ? this.lastDeath : null;
      const death = how.get(player.id) ?? (own ? { cause: own.cause, killer: own.killer } : {});
      const cause = death.cause === 'wall' || death.cause === 'herd' ? death.cause : null;
      const killer = cause === 'wall' && isId(death.killer) ? death.killer : null;
      const killerName = killer === null ? null : playerName(seen.get(killer) ?? this.players.get(killer) ?? { id: killer });
      this.deaths.push({ id: player.id, name: playerName(player), cause, killer, killerName, at: now });
    }
    if (this.deaths.length > RECENT_DEATHS) this.deaths.splice(0, this.deaths.length - RECENT_DEATHS);
  }

  startLife(now) {
    this.life = { startedAt: now, startScore: this.ownPlayer?.score ?? 0 };
  }

  // A death notice ends the life; it comes before the update that shows
  // the player dead, and also when a respawn ends before any update showed
  // the player alive.
  endLife(cause, killer, now) {
    const life = this.life;
    this.lastDeath = {
      cause,
      killer: isId(killer) ? killer : null,
      at: now,
      lifeMs: life ? now - life.startedAt : 0,
      startScore: life ? life.startScore : (this.ownPlayer?.score ?? 0),
    };
    this.life = null;
  }

  // The player as this update gives it, with where it was one update
  // earlier when it got here in one ordinary step.
  // `lifeStartScore` is its score when it was last seen coming to life
  // (see lifeStartScore); `diedAt` when it was seen dying (-Infinity for
  // one first seen dead, null while alive).
  movePlayer(item, now) {
    const [x, y] = item.pos;
    const old = this.players.get(item.id);
    const stepped = old && old.alive && item.alive && Math.hypot(x - old.x, y - old.y) < JUMP_DISTANCE;
    const score = Number.isFinite(item.score) ? item.score : 0;
    return {
      id: item.id,
      x,
      y,
      prevX: stepped ? old.x : undefined,
      prevY: stepped ? old.y : undefined,
      alive: item.alive,
      color: typeof item.color === 'string' && COLOR.test(item.color) ? item.color : null,
      score,
      lifeStartScore: lifeStartScore(old, item.alive, score),
      diedAt: item.alive ? null : old ? (old.alive ? now : old.diedAt) : -Infinity,
      name: validName(item.name) ? item.name : null,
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

// A player's score when its life began: known when it was seen coming to
// life, unknown (null) for one first seen already alive.
function lifeStartScore(old, alive, score) {
  if (!old) return alive ? null : score;
  return alive && !old.alive ? score : old.lifeStartScore;
}

function onWelcome(world, message) {
  if (isId(message.clientPlayerId)) world.ownId = message.clientPlayerId;
  else world.rejectedItems++;
}

function onPlayers(world, message, now) {
  if (Array.isArray(message.players)) world.updatePlayers(message.players, now, message.deaths);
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
  world.notice = { text: message.serverMessage, cause, at: now, updates: world.updates };
  if (cause) world.endLife(cause, message.killer, now);
  else if (message.serverMessage === STEERING_HINT) world.startLife(now);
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
