// Everything shown over the canvas as HTML: connection state, notices in the
// page's own words for the device in hand, the herd pointer, the scoreboard,
// the "+1" and the status corner. Texts from the server go in through
// textContent only. Notices are also announced to screen readers. The status
// element carries the state as data attributes, for people debugging and for
// the browser tests.

import { scoreboardRows } from './scoreboard.js';
import { edgePoint, herdBand } from './herd.js';

// The pointer keeps this far (CSS pixels) from the screen's edge.
const POINTER_INSET = 40;

const PROMPTS = {
  keys: { join: 'Press space or click to join', again: 'Press space or click to play again', steer: 'Steer with ← → or A D' },
  touch: { join: 'Tap to join', again: 'Tap to play again', steer: 'Hold the left or right half of the screen to steer' },
};

const DEATH_CAUSE = { wall: 'You hit a trail', herd: 'You strayed too far from the others' };

// The words for a notice of World.visibleNotice (or the page's own
// 'newWorld'), for 'keys' or 'touch'.
export function noticeWords(notice, device) {
  const prompts = PROMPTS[device];
  switch (notice.kind) {
    case 'start':
      return { text: 'Ready?', detail: '', prompt: prompts.join };
    case 'death':
      return { text: DEATH_CAUSE[notice.cause], detail: `Score: ${notice.score}`, prompt: prompts.again };
    case 'tooFar':
      return { text: 'Too far from the others: turn back', detail: '', prompt: 'Follow the arrow at the edge of the screen' };
    case 'steer':
      return { text: prompts.steer, detail: '', prompt: '' };
    case 'newWorld':
      return { text: 'A new world begins', detail: 'Joining it…', prompt: '' };
    default:
      return { text: notice.text, detail: '', prompt: '' };
  }
}

const herdPointerShown = (herd) => Boolean(herd && (!herd.onScreen || herdBand(herd.distance) !== 'near'));

const CONNECTION_TEXT = {
  connecting: 'Connecting…',
  connected: 'Connected',
  silent: 'No updates from the server…',
  lost: 'Connection lost',
  restarting: 'Reconnecting…',
  failed: 'Can’t reach the server',
};

export class Hud {
  constructor(doc, { onReconnect }) {
    this.doc = doc;
    const byId = (id) => doc.getElementById(id);
    this.status = byId('status');
    this.connection = byId('connection');
    this.connectionText = byId('connection-text');
    this.reconnect = byId('reconnect');
    this.notice = byId('notice');
    this.noticeText = byId('notice-text');
    this.noticeDetail = byId('notice-detail');
    this.noticePrompt = byId('notice-prompt');
    this.herd = byId('herd');
    this.herdArrow = byId('herd-arrow');
    this.herdDistance = byId('herd-distance');
    this.plusOne = byId('plus-one');
    this.scoreboard = byId('scoreboard');
    this.announcer = byId('announcer');
    this.shown = new Map();
    this.retryAt = null;
    this.loading = false;
    this.ownScore = null;
    // Announced once per outage, not at every retry.
    this.wasLost = false;
    this.reconnect.addEventListener('click', onReconnect);
  }

  // Writes a value only when it changed, so calling this every frame is cheap.
  set(key, value, write) {
    if (this.shown.get(key) === value) return;
    this.shown.set(key, value);
    write(value);
  }

  announce(text) {
    // The same words twice in a row are announced again only if the region
    // changes in between.
    this.announcer.textContent = '';
    this.announcer.textContent = text;
  }

  showConnection(state, retryAt) {
    this.retryAt = retryAt;
    this.set('connection', state, () => {
      this.connection.dataset.state = state;
      this.status.dataset.connection = state;
      this.reconnect.hidden = state !== 'failed' && state !== 'lost';
      if (state === 'lost' || state === 'failed') {
        if (!this.wasLost) this.announce(CONNECTION_TEXT[state]);
        this.wasLost = true;
      } else if (state === 'connected' && this.wasLost) {
        this.announce('Connected again');
        this.wasLost = false;
      }
    });
    this.updateConnectionText(Date.now());
  }

  showLoading(loading) {
    this.loading = loading;
    this.updateConnectionText(Date.now());
  }

  updateConnectionText(nowMs) {
    const state = this.status.dataset.connection;
    let text = CONNECTION_TEXT[state] ?? state;
    if (state === 'lost' && this.retryAt !== null) {
      text += `: retrying in ${Math.max(0, Math.ceil((this.retryAt - nowMs) / 1000))} s`;
    }
    const loading = this.loading && (state === 'connected' || state === 'silent');
    if (loading) text = 'Loading the world…';
    this.set('connection-text', text, (t) => (this.connectionText.textContent = t));
    // While loading, the pill shows although the link is up.
    this.set('connection-loading', loading, (l) => (this.connection.dataset.state = l ? 'loading' : state));
  }

  // `view`: { world, notice, herd, device, screen: {width, height}, dropped, loadMs }.
  update(view) {
    this.updateConnectionText(Date.now());
    this.updateNotice(view.notice, view.device);
    this.updateScoreboard(view.world);
    this.updateHerd(view.herd, view.screen);
    this.updateScore(view.world);
    this.updateStatus(view);
  }

  updateNotice(notice, device) {
    const words = notice ? noticeWords(notice, device) : null;
    const key = words ? `${notice.kind}|${words.text}|${words.detail}|${words.prompt}` : '';
    this.set('notice', key, () => {
      this.notice.hidden = !words;
      this.notice.dataset.kind = notice ? notice.kind : '';
      this.noticeText.textContent = words ? words.text : '';
      this.noticeDetail.textContent = words ? words.detail : '';
      this.noticePrompt.textContent = words ? words.prompt : '';
    });
    // Announced when it starts, not when the words of the same notice change.
    this.set('notice-kind', notice ? `${notice.kind}|${notice.cause ?? ''}` : '', () => {
      if (words) this.announce([words.text, words.detail].filter(Boolean).join('. '));
    });
  }

  updateScoreboard(world) {
    const rows = scoreboardRows(world.players.values(), world.ownId);
    const key = rows.map((r) => `${r.id}:${r.rank}:${r.score}:${r.alive}:${r.own}:${r.color}`).join(' ');
    this.set('scoreboard', key, () => {
      const items = rows.map((row) => {
        const li = this.doc.createElement('li');
        li.dataset.playerId = row.id;
        li.dataset.rank = row.rank;
        li.classList.toggle('own', row.own);
        li.classList.toggle('apart', row.apart);
        li.classList.toggle('dead', !row.alive);
        const rank = this.doc.createElement('span');
        rank.className = 'rank';
        rank.textContent = `${row.rank}.`;
        const swatch = this.doc.createElement('span');
        swatch.className = 'swatch';
        swatch.style.background = row.color ?? '#8a8f98';
        const name = this.doc.createElement('span');
        name.className = 'name';
        name.textContent = row.own ? 'You' : `Player ${row.id}`;
        const score = this.doc.createElement('span');
        score.className = 'score';
        score.textContent = String(row.score);
        li.append(rank, swatch, name, score);
        return li;
      });
      this.scoreboard.replaceChildren(...items);
    });
  }

  // `herd`: { player, dx, dy, distance, onScreen } or null. The pointer
  // shows while the nearest player is off the screen or far enough for the
  // server to warn.
  updateHerd(herd, screen) {
    const shown = herdPointerShown(herd);
    this.set('herd-shown', Boolean(shown), (s) => (this.herd.hidden = !s));
    if (!shown) return;
    const at = edgePoint(herd.dx, herd.dy, screen.width, screen.height, POINTER_INSET);
    const angle = Math.atan2(herd.dy, herd.dx);
    this.herd.style.transform = `translate(${at.x}px, ${at.y}px) translate(-50%, -50%)`;
    this.herdArrow.style.transform = `rotate(${angle}rad)`;
    this.herd.dataset.x = at.x.toFixed(1);
    this.herd.dataset.y = at.y.toFixed(1);
    this.set('herd-band', herdBand(herd.distance), (b) => (this.herd.dataset.band = b));
    this.set('herd-distance', Math.round(herd.distance), (d) => (this.herdDistance.textContent = String(d)));
  }

  // A brief "+1" whenever the own score goes up.
  updateScore(world) {
    const own = world.ownPlayer;
    const score = own ? own.score : null;
    if (score !== null && this.ownScore !== null && score > this.ownScore) {
      this.plusOne.textContent = `+${score - this.ownScore}`;
      this.plusOne.classList.remove('show');
      void this.plusOne.offsetWidth; // restarts the animation
      this.plusOne.classList.add('show');
      this.announce(`You scored. Score: ${score}`);
    }
    this.ownScore = score;
  }

  updateStatus({ world, notice, herd, device, dropped, loadMs }) {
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
      loadMs: loadMs ?? '',
      dropped,
    };
    for (const [name, value] of Object.entries(data)) {
      this.set(`status-${name}`, String(value), (v) => (this.status.dataset[name] = v));
    }
    const text =
      `id ${data.ownId || '–'} · ${world.players.size} players · ` +
      `${world.trails.size} trails · ${world.totalPoints} points · ${dropped} dropped`;
    this.set('status-text', text, (t) => (this.status.textContent = t));
  }
}
