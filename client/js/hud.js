// Everything shown over the canvas as HTML: connection state, notices in the
// page's own words for the device in hand, the respawn button, the herd
// pointer, the scoreboard, the "+1", the round trip and frame rate, and the
// touch zones. Texts from the server and players' names go in through
// textContent only. Notices, deaths, scores and connection changes are also
// announced to screen readers, at a pace they can follow. The status
// element carries the state as data attributes, for people debugging and for
// the browser tests; players do not see it.

import { scoreboardRows } from './scoreboard.js';
import { herdBand, pointerPoint } from './herd.js';
import { Announcer } from './announcer.js';
import { lifeLength, betterLife } from './lives.js';
import { playerName } from './world.js';
import { feedLines } from './killfeed.js';

// The pointer keeps this far (CSS pixels) from the screen's edge, and at
// least POINTER_MIN_RADIUS from its centre, where the own head is; short of
// a player on the screen by POINTER_SHORT_OF, clear of its head and name.
const POINTER_INSET = 40;
const POINTER_MIN_RADIUS = 56;
const POINTER_SHORT_OF = 36;
const POINTER_SIZE = { width: 44, height: 44 };
// A life this short after a trail death is explained: the respawn put the
// player just before a trail.
const SHORT_LIFE_MS = 1500;
// Points and the herd warning come often in a busy game: each is spoken at
// most this often.
const SCORE_SPOKEN_EVERY_MS = 15000;
const WARNING_SPOKEN_EVERY_MS = 10000;

const PROMPTS = {
  keys: { join: 'Press space or click to join', again: 'Press space or click to play again', steer: 'Steer with ← → or A D' },
  touch: { join: '', again: 'Tap to play again', steer: 'Hold the left or right half of the screen to steer' },
};

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

function deathText(notice, names) {
  if (notice.cause === 'herd') return 'You strayed too far from the others';
  if (notice.killer === null || notice.killer === undefined) return 'You hit a trail';
  if (notice.killer === names.ownId) return 'You hit your own trail';
  return `You hit ${names.of(notice.killer)}’s trail`;
}

const WATCHED_ROLE = { killer: 'whose trail you hit', leader: 'the leader', nearest: 'the nearest' };

// Whom the camera shows while the next life waits, and on keys how to
// change it.
function watchWords(watching, device) {
  if (!watching) return '';
  const words = `Watching ${watching.name}, ${WATCHED_ROLE[watching.role]}`;
  return device === 'keys' ? `${words} · ← → to switch` : words;
}

function deathNote(notice) {
  const life = { points: notice.lifePoints, ms: notice.lifeMs };
  if (notice.cause === 'wall' && notice.lifeMs < SHORT_LIFE_MS) {
    return 'A new life starts near the others, heading any way, and a trail may lie just ahead: turn at once.';
  }
  if (betterLife(life, notice.best)) return 'Your best life yet';
  return `Best life: ${plural(notice.best.points, 'point')} in ${lifeLength(notice.best.ms)}`;
}

// The words for a notice of World.visibleNotice (or the page's own
// 'newWorld'), for 'keys' or 'touch'. `names`: { ownId, of(id) } for the
// killer's name. On a touch screen the prompt to play again is a button;
// joining is the Play button beside the name field, on either device.
export function noticeWords(notice, device, names = { ownId: null, of: (id) => `Player ${id}` }) {
  const prompts = PROMPTS[device];
  const words = { text: '', detail: '', note: '', watch: '', prompt: '', button: '' };
  const play = (prompt) => (device === 'touch' ? { button: prompt } : { prompt });
  switch (notice.kind) {
    case 'start':
      return { ...words, text: 'Ready?', prompt: prompts.join };
    case 'death':
      return {
        ...words,
        text: deathText(notice, names),
        detail: `This life: ${plural(notice.lifePoints, 'point')} in ${lifeLength(notice.lifeMs)} · score ${notice.score}`,
        note: deathNote(notice),
        watch: watchWords(notice.watching, device),
        ...play(prompts.again),
      };
    case 'tooFar':
      return { ...words, text: 'Too far from the others: turn back', prompt: 'Follow the arrow' };
    case 'steer':
      return { ...words, text: prompts.steer };
    case 'newWorld':
      return { ...words, text: 'A new world begins', detail: 'Joining it…' };
    default:
      return { ...words, text: notice.text };
  }
}

// How each kind of notice is spoken: deaths and a new world before anything
// waiting, the join and steering prompts once a visit, the warning now and
// then.
const SPOKEN = {
  death: { urgent: true },
  newWorld: { urgent: true },
  start: { every: Infinity },
  steer: { every: Infinity },
  tooFar: { every: WARNING_SPOKEN_EVERY_MS },
};

const herdPointerShown = (herd) => Boolean(herd && (!herd.onScreen || herdBand(herd.distance) !== 'near'));

const CONNECTION_TEXT = {
  connecting: 'Connecting…',
  connected: 'Connected',
  silent: 'No updates from the server…',
  lost: 'Connection lost',
  restarting: 'Restarting…',
  failed: 'Can’t reach the server',
  full: 'The world is full',
  allFull: 'Every world is full',
  moving: 'Finding another world…',
};
// States that wait for a retry at a time the pill counts down to; the
// player may try at once instead.
const RETRYING = ['lost', 'full', 'allFull'];

// The HUD's parts that the herd pointer must not cover.
const OBSTACLES = ['board', 'minimap', 'help-button', 'connection', 'notice', 'meter', 'feed', 'help'];

export class Hud {
  constructor(doc, { onReconnect, onRespawn, now = () => globalThis.performance.now() }) {
    this.doc = doc;
    this.now = now;
    const byId = (id) => doc.getElementById(id);
    this.status = byId('status');
    this.connection = byId('connection');
    this.connectionText = byId('connection-text');
    this.reconnect = byId('reconnect');
    this.notice = byId('notice');
    this.noticeParts = { text: byId('notice-text'), detail: byId('notice-detail'), note: byId('notice-note'), watch: byId('notice-watch'), prompt: byId('notice-prompt') };
    this.respawn = byId('respawn');
    this.join = byId('join');
    this.herd = byId('herd');
    this.herdArrow = byId('herd-arrow');
    this.herdDistance = byId('herd-distance');
    this.plusOne = byId('plus-one');
    this.scoreboard = byId('scoreboard');
    this.meter = byId('meter');
    this.feed = byId('feed');
    this.touchZones = { left: byId('touch-left'), right: byId('touch-right') };
    this.obstacles = OBSTACLES.map(byId);
    this.covering = [...this.obstacles, this.herd];
    const announcer = byId('announcer');
    this.announcer = new Announcer((text) => {
      // The same words twice in a row are spoken again only if the region
      // changes in between.
      announcer.textContent = '';
      announcer.textContent = text;
    });
    this.shown = new Map();
    this.retryAt = null;
    this.loading = false;
    this.ownScore = null;
    this.roundTripMs = null;
    this.fps = null;
    // Announced once per outage, not at every retry.
    this.wasLost = false;
    this.reconnect.addEventListener('click', onReconnect);
    this.respawn.addEventListener('click', onRespawn);
  }

  // The rectangles of what the HUD shows now, which the names on the field
  // keep out of.
  keepClear() {
    return this.covering.map((e) => e.getBoundingClientRect()).filter((r) => r.width > 0 && r.height > 0);
  }

  // Writes a value only when it changed, so calling this every frame is cheap.
  set(key, value, write) {
    if (this.shown.get(key) === value) return;
    this.shown.set(key, value);
    write(value);
  }

  showConnection(state, retryAt) {
    this.retryAt = retryAt;
    // A round trip from before is no measure of a link that is not up.
    if (state !== 'connected') {
      this.roundTripMs = null;
      // Gone from the screen with the link, not a frame later.
      this.updateMeter(this.fps);
    }
    this.set('connection', state, () => {
      this.connection.dataset.state = state;
      this.status.dataset.connection = state;
      this.reconnect.hidden = state !== 'failed' && !RETRYING.includes(state);
      if (state === 'lost' || state === 'failed') {
        if (!this.wasLost) this.announcer.say('connection', CONNECTION_TEXT[state], this.now(), { urgent: true });
        this.wasLost = true;
      } else if (state === 'connected' && this.wasLost) {
        this.announcer.say('connection', 'Connected again', this.now(), { urgent: true });
        this.wasLost = false;
      }
    });
    this.updateConnectionText(Date.now());
  }

  showLoading(loading) {
    this.loading = loading;
    this.updateConnectionText(Date.now());
  }

  showRoundTrip(ms) {
    this.roundTripMs = ms;
  }

  // Which halves of the screen a finger holds: a faint shade on each.
  showTouchSides(sides) {
    for (const side of ['left', 'right']) this.touchZones[side].dataset.held = String(sides.has(side));
  }

  updateConnectionText(nowMs) {
    const state = this.status.dataset.connection;
    let text = CONNECTION_TEXT[state] ?? state;
    if (RETRYING.includes(state) && this.retryAt !== null) {
      text += `: retrying in ${Math.max(0, Math.ceil((this.retryAt - nowMs) / 1000))} s`;
    }
    const loading = this.loading && (state === 'connected' || state === 'silent');
    if (loading) text = 'Loading the world…';
    this.set('connection-text', text, (t) => (this.connectionText.textContent = t));
    // While loading, the pill shows although the link is up.
    this.set('connection-loading', loading, (l) => (this.connection.dataset.state = l ? 'loading' : state));
  }

  // `view`: { world, notice, canRespawn, herd, device, screen: {width,
  // height}, fps (null when not shown), follow (whom the camera follows),
  // labels (the names drawn: "id,left,top,right,bottom" in CSS pixels),
  // dropped, loadMs }. Returns
  // { scored }: whether the own score went up.
  update(view) {
    const now = this.now();
    this.updateConnectionText(Date.now());
    this.updateNotice(view, now);
    this.updateScoreboard(view.world);
    this.updateMeter(view.fps);
    this.updateFeed(view.world, now);
    this.updateHerd(view.herd, view.screen);
    const scored = this.updateScore(view.world, now);
    this.updateStatus(view);
    this.announcer.tick(now);
    return { scored };
  }

  updateNotice({ world, notice, canRespawn, device }, now) {
    const names = { ownId: world.ownId, of: (id) => playerName(world.players.get(id) ?? { id }) };
    const words = notice ? noticeWords(notice, device, names) : null;
    this.set('notice', words ? `${notice.kind}|${Object.values(words).join('|')}` : '', () => {
      this.notice.hidden = !words;
      this.notice.dataset.kind = notice ? notice.kind : '';
      for (const [part, element] of Object.entries(this.noticeParts)) element.textContent = words ? words[part] : '';
      this.respawn.textContent = words ? words.button : '';
      this.join.hidden = notice?.kind !== 'start';
    });
    // A button pressed by a finger that was steering when the player died
    // would skip the death screen: it comes once a respawn counts.
    this.set('respawn-shown', Boolean(words?.button && canRespawn), (shown) => (this.respawn.hidden = !shown));
    // Spoken when it starts, not when the words of the same notice change.
    this.set('notice-kind', notice ? `${notice.kind}|${notice.cause ?? ''}|${notice.at ?? ''}` : '', () => {
      if (!words) {
        this.announcer.forget('notice');
        return;
      }
      const spoken = [words.text, words.detail].filter(Boolean).join('. ');
      this.announcer.say(notice.kind === 'start' || notice.kind === 'steer' ? notice.kind : 'notice', spoken, now, SPOKEN[notice.kind]);
    });
  }

  updateScoreboard(world) {
    const rows = scoreboardRows(world.players.values(), world.ownId);
    const key = rows.map((r) => `${r.id}:${r.rank}:${r.score}:${r.life}:${r.alive}:${r.own}:${r.color}:${r.name}`).join(' ');
    this.set('scoreboard', key, () => {
      const items = rows.map((row) => {
        const li = this.doc.createElement('li');
        li.dataset.playerId = row.id;
        li.dataset.rank = row.rank;
        li.classList.toggle('own', row.own);
        li.classList.toggle('apart', row.apart);
        li.classList.toggle('dead', !row.alive);
        const cell = (className, text) => {
          const span = this.doc.createElement('span');
          span.className = className;
          span.textContent = text;
          return span;
        };
        const swatch = cell('swatch', '');
        swatch.style.background = row.color ?? '#8a8f98';
        const score = cell('score', String(row.score));
        if (row.life !== null) score.append(cell('life', ` (${row.life})`));
        li.append(cell('rank', `${row.rank}.`), swatch, cell('name', row.own ? 'You' : playerName(row)), score);
        return li;
      });
      this.scoreboard.replaceChildren(...items);
    });
  }

  updateMeter(fps) {
    this.fps = fps;
    const parts = [];
    if (this.roundTripMs !== null) parts.push(`${Math.round(this.roundTripMs)} ms`);
    if (fps !== null) parts.push(`${fps} fps`);
    const text = parts.join(' · ');
    this.set('meter', text, (t) => {
      this.meter.textContent = t;
      this.meter.hidden = !t;
    });
  }

  // The kill feed: its lines rebuilt when they change, their fading set
  // in steps a frame can afford.
  updateFeed(world, now) {
    const lines = feedLines(world.deaths, world.ownId, now);
    this.set('feed', lines.map((l) => l.key).join(' '), () => {
      this.feed.replaceChildren(
        ...lines.map((line) => {
          const li = this.doc.createElement('li');
          li.textContent = line.text;
          return li;
        }),
      );
    });
    lines.forEach((line, i) => this.set(`feed-${i}`, Math.round(line.opacity * 20) / 20, (o) => (this.feed.children[i].style.opacity = String(o))));
  }

  // `herd`: { player, dx, dy, distance, onScreen, screenDistance (CSS
  // pixels) } or null. The pointer shows while the nearest player is off
  // the screen or far enough for the server to warn, on its way out of the
  // centre, just short of the player when it is on the screen, and clear of
  // the HUD.
  updateHerd(herd, screen) {
    const shown = herdPointerShown(herd);
    this.set('herd-shown', Boolean(shown), (s) => (this.herd.hidden = !s));
    if (!shown) return;
    const obstacles = this.obstacles.map((e) => e.getBoundingClientRect()).filter((r) => r.width > 0 && r.height > 0);
    const size = this.herd.offsetWidth ? { width: this.herd.offsetWidth + 4, height: this.herd.offsetHeight + 4 } : POINTER_SIZE;
    const reach = herd.onScreen ? Math.max(POINTER_MIN_RADIUS, herd.screenDistance - POINTER_SHORT_OF) : Infinity;
    const at = pointerPoint(herd.dx, herd.dy, screen, { inset: POINTER_INSET, size, obstacles, minRadius: POINTER_MIN_RADIUS, reach });
    const angle = Math.atan2(herd.dy, herd.dx);
    this.herd.style.transform = `translate(${at.x}px, ${at.y}px) translate(-50%, -50%)`;
    this.herdArrow.style.transform = `rotate(${angle}rad)`;
    this.herd.dataset.x = at.x.toFixed(1);
    this.herd.dataset.y = at.y.toFixed(1);
    this.herd.dataset.angle = angle.toFixed(3);
    this.set('herd-band', herdBand(herd.distance), (b) => (this.herd.dataset.band = b));
    this.set('herd-distance', Math.round(herd.distance), (d) => (this.herdDistance.textContent = String(d)));
  }

  // A brief "+1" whenever the own score goes up; spoken now and then.
  updateScore(world, now) {
    const own = world.ownPlayer;
    const score = own ? own.score : null;
    const scored = score !== null && this.ownScore !== null && score > this.ownScore;
    if (scored) {
      this.plusOne.textContent = `+${score - this.ownScore}`;
      this.plusOne.classList.remove('show');
      void this.plusOne.offsetWidth; // restarts the animation
      this.plusOne.classList.add('show');
      this.announcer.say('score', `Score: ${score}`, now, { every: SCORE_SPOKEN_EVERY_MS });
    }
    this.ownScore = score;
    return scored;
  }

  updateStatus({ world, notice, herd, device, follow, labels, dropped, loadMs }) {
    const own = world.ownPlayer;
    const ownTrail = own && own.trailId !== null ? world.trails.get(own.trailId) : undefined;
    const data = {
      ownId: world.ownId ?? '',
      alive: own ? String(own.alive) : '',
      ownX: own ? own.x : '',
      ownY: own ? own.y : '',
      ownTrail: ownTrail ? `${ownTrail.id}:${ownTrail.points.length / 2}` : '',
      players: [...world.players.keys()].sort((a, b) => a - b).join(' '),
      trails: world.trails.size,
      trailPoints: world.totalPoints,
      recentTrails: world.recentTrailSummary(),
      updates: world.updates,
      notice: notice ? notice.kind : '',
      device,
      herdId: herd ? herd.player.id : '',
      herdDistance: herd ? herd.distance.toFixed(1) : '',
      herdShown: String(herdPointerShown(herd)),
      follow: follow ?? '',
      labels: labels ?? '',
      loadMs: loadMs ?? '',
      dropped,
    };
    for (const [name, value] of Object.entries(data)) {
      this.set(`status-${name}`, String(value), (v) => (this.status.dataset[name] = v));
    }
  }
}
