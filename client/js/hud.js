// Everything shown over the canvas as HTML: connection state, notice,
// scoreboard and the status corner. Texts from the server go in through
// textContent only. The status element also carries the state as data
// attributes, for people debugging and for the browser test.

const CONNECTION_TEXT = {
  connecting: 'Connecting…',
  connected: 'Connected',
  lost: 'Connection lost',
};

export class Hud {
  constructor(doc, { onReconnect }) {
    this.doc = doc;
    this.status = doc.getElementById('status');
    this.connection = doc.getElementById('connection');
    this.connectionText = doc.getElementById('connection-text');
    this.reconnect = doc.getElementById('reconnect');
    this.notice = doc.getElementById('notice');
    this.noticeText = doc.getElementById('notice-text');
    this.noticeDetail = doc.getElementById('notice-detail');
    this.scoreboard = doc.getElementById('scoreboard');
    this.shown = new Map();
    this.retryAt = null;
    this.reconnect.addEventListener('click', onReconnect);
  }

  // Writes a value only when it changed, so calling this every frame is cheap.
  set(key, value, write) {
    if (this.shown.get(key) === value) return;
    this.shown.set(key, value);
    write(value);
  }

  showConnection(state, retryAt) {
    this.retryAt = retryAt;
    this.set('connection', state, () => {
      this.connection.dataset.state = state;
      this.status.dataset.connection = state;
      this.reconnect.hidden = state !== 'lost';
    });
    this.updateConnectionText(Date.now());
  }

  updateConnectionText(nowMs) {
    const state = this.status.dataset.connection;
    let text = CONNECTION_TEXT[state] ?? state;
    if (state === 'lost' && this.retryAt !== null) {
      text += ` — retrying in ${Math.max(0, Math.ceil((this.retryAt - nowMs) / 1000))} s`;
    }
    this.set('connection-text', text, (t) => (this.connectionText.textContent = t));
  }

  update(world, now, dropped) {
    this.updateConnectionText(Date.now());
    this.updateNotice(world.visibleNotice(now));
    this.updateScoreboard(world.scoreboard());
    this.updateStatus(world, dropped);
  }

  updateNotice(notice) {
    this.set('notice', notice ? `${notice.kind}|${notice.text}|${notice.detail ?? ''}` : '', () => {
      this.notice.hidden = !notice;
      this.notice.dataset.kind = notice ? notice.kind : '';
      this.noticeText.textContent = notice ? notice.text : '';
      this.noticeDetail.textContent = notice?.detail ?? '';
    });
  }

  updateScoreboard(rows) {
    const key = rows.map((r) => `${r.id}:${r.score}:${r.alive}:${r.own}:${r.color}`).join(' ');
    this.set('scoreboard', key, () => {
      const items = rows.map((row) => {
        const li = this.doc.createElement('li');
        li.dataset.playerId = row.id;
        li.classList.toggle('own', row.own);
        li.classList.toggle('dead', !row.alive);
        const swatch = this.doc.createElement('span');
        swatch.className = 'swatch';
        if (row.color) swatch.style.background = row.color;
        const name = this.doc.createElement('span');
        name.className = 'name';
        name.textContent = row.own ? `Player ${row.id} (you)` : `Player ${row.id}`;
        const score = this.doc.createElement('span');
        score.className = 'score';
        score.textContent = String(row.score);
        li.append(swatch, name, score);
        return li;
      });
      this.scoreboard.replaceChildren(...items);
    });
  }

  updateStatus(world, dropped) {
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
      dropped,
    };
    for (const [name, value] of Object.entries(data)) {
      this.set(name, String(value), (v) => (this.status.dataset[name] = v));
    }
    const text =
      `id ${data.ownId || '–'} · ${world.players.size} players · ` +
      `${world.trails.size} trails · ${world.totalPoints} points · ${dropped} dropped`;
    this.set('status-text', text, (t) => (this.status.textContent = t));
  }
}
