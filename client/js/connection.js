// The WebSocket to the game server: connects, reports its state, notices a
// server that has gone quiet, and after a loss tries again by itself, waiting
// longer (with a random share) after each failed try, until it gives up. On a
// site with a lobby, a world that cannot be used is handed back instead of
// being tried again, so that the lobby can name another (moveTo).

const FIRST_RETRY_MS = 1000;
const LAST_RETRY_MS = 30000;
// Consecutive failed tries before the page stops and offers a button.
export const MAX_FAILURES = 10;
// Quiet while playing: shown after SILENT_MS, given up after STALLED_MS. The
// server sends an update every 29 ms, so either means the link is gone.
export const SILENT_MS = 2000;
export const STALLED_MS = 5000;
// Before the first update the trail snapshot may still be on its way, and
// a big world on a slow link takes a while.
export const JOIN_STALLED_MS = 20000;
const WATCH_MS = 250;
// A server restarting on purpose is back at once; the spread keeps all its
// players from knocking at the same instant.
const RESTART_SPREAD_MS = 500;
// ... and has this long to come back: until then the page says it is
// restarting, calmly, rather than that the link is lost.
export const RESTART_WINDOW_MS = 15000;
// A try that has not opened by then is given up: a server (or a proxy)
// that takes the connection and never answers would otherwise leave the
// page connecting for ever.
export const CONNECT_TIMEOUT_MS = 5000;
// Close codes of a server that ends every connection on purpose: restarting
// (a new world, a new version) or going away (a planned stop, another
// server takes over).
export const SERVICE_RESTART = 1012;
export const GOING_AWAY = 1001;
const PLANNED_CLOSES = [SERVICE_RESTART, GOING_AWAY];
// A world at its player cap accepts the connection and closes it at once
// with this code, so that the page knows why (a refused handshake tells a
// page nothing).
export const TRY_AGAIN_LATER = 1013;
// On a site with a lobby, consecutive failed tries of one world before the
// page asks for another.
export const MOVE_AFTER_FAILURES = 2;

// Milliseconds to wait before retry number `attempt` (0 for the first): a
// doubling ceiling, of which a random half to whole is taken, so that the
// players of a server that went down do not all come back at once.
export function retryDelay(attempt, random = Math.random) {
  const ceiling = Math.min(LAST_RETRY_MS, FIRST_RETRY_MS * 2 ** Math.min(attempt, 16));
  return Math.round(ceiling * (0.5 + 0.5 * random()));
}

// States: 'connecting', 'connected', 'silent' (connected, nothing heard for
// a while), 'lost' (waiting to retry at `retryAt`), 'full' (the server is at
// its player cap; retried at `retryAt`), 'restarting' (the server restarts on
// purpose: waiting to retry at `retryAt`, or trying, until RESTART_WINDOW_MS
// after the close), 'failed' (gave up; only connect() tries again), 'moving'
// (only when `movable`: this world is full, stopping or failing; the
// connection waits for the next moveTo()). `handlers` has onState(state,
// retryAt), onOpen(), onMessage(data) (a text, or an ArrayBuffer for a binary
// message). `url` may be null until the first moveTo().
//
// A try counts as a success only once confirm() is called (the page does so
// on the first world update), so a server that accepts and at once closes
// runs into the back-off and the cap like one that refuses.
export class Connection {
  constructor(url, handlers, { WebSocketType = globalThis.WebSocket, timers = globalThis, now = () => Date.now(), random = Math.random, protocols = [], movable = false } = {}) {
    this.url = url;
    this.movable = movable;
    this.protocols = protocols;
    this.handlers = handlers;
    this.WebSocketType = WebSocketType;
    this.timers = timers;
    this.now = now;
    this.random = random;
    this.socket = null;
    this.failures = 0;
    this.confirmed = false;
    this.restartExpected = false;
    this.restartUntil = -Infinity;
    this.lastHeard = 0;
    this.retryTimer = null;
    this.watchTimer = null;
    this.openTimer = null;
    this.state = 'lost';
  }

  // `withoutProtocols`: this try offers no subprotocol.
  connect(withoutProtocols = false) {
    this.stopTimers();
    this.drop();
    this.confirmed = false;
    this.restartExpected = false;
    this.setState(this.restarting ? 'restarting' : 'connecting', null);
    const offer = this.protocols.length > 0 && !withoutProtocols;
    let socket;
    try {
      socket = offer ? new this.WebSocketType(this.url, this.protocols) : new this.WebSocketType(this.url);
      socket.binaryType = 'arraybuffer';
    } catch {
      this.lost();
      return;
    }
    this.socket = socket;
    let opened = false;
    this.openTimer = this.timers.setTimeout(() => this.lost(), CONNECT_TIMEOUT_MS);
    socket.onopen = () => {
      if (socket !== this.socket) return;
      opened = true;
      // The server is back. (Not on confirm(): the page confirms with the
      // updates of the old connection still in hand.)
      this.restartUntil = -Infinity;
      this.timers.clearTimeout(this.openTimer);
      this.openTimer = null;
      this.lastHeard = this.now();
      this.watchTimer = this.timers.setInterval(() => this.watch(), WATCH_MS);
      this.setState('connected', null);
      this.handlers.onOpen?.();
    };
    socket.onmessage = (e) => {
      if (socket !== this.socket) return;
      this.lastHeard = this.now();
      if (this.state === 'silent') this.setState('connected', null);
      this.handlers.onMessage(e.data);
    };
    socket.onclose = (e) => {
      if (socket !== this.socket) return;
      // A browser fails the handshake with a server that agrees to none of
      // the subprotocols offered, as a server of the text protocol only
      // does: a try with them that never opened is followed at once by one
      // without, unseen by the player. Only when that one fails too is the
      // link lost, and the try after the wait offers them again.
      if (!opened && offer) {
        this.connect(true);
        return;
      }
      const planned = PLANNED_CLOSES.includes(e?.code);
      // After a new world notice the same server is back at once; after any
      // other planned stop another world is nearer.
      if (this.movable && (e?.code === TRY_AGAIN_LATER || (planned && !this.restartExpected))) this.move();
      else if (this.restartExpected || planned) this.restart();
      else this.lost(e?.code === TRY_AGAIN_LATER ? 'full' : 'lost');
    };
  }

  // Plays at `url` from now on, starting afresh. `movable`: a lobby names the
  // worlds, and is asked for another when this one cannot be used.
  moveTo(url, { movable = this.movable } = {}) {
    this.url = url;
    this.movable = movable;
    this.failures = 0;
    this.connect();
  }

  // The server is playing with us: the back-off starts over.
  confirm() {
    this.confirmed = true;
    this.failures = 0;
  }

  // Within the time a server restarting on purpose has to come back.
  get restarting() {
    return this.now() < this.restartUntil;
  }

  // The server said it is about to close every connection on purpose.
  expectRestart() {
    this.restartExpected = true;
  }

  // The subprotocol the server agreed to; '' for none.
  get protocol() {
    return this.socket?.protocol ?? '';
  }

  send(data) {
    if (this.state === 'connected' || this.state === 'silent') this.socket.send(data);
  }

  watch() {
    const quiet = this.now() - this.lastHeard;
    if (quiet >= (this.confirmed ? STALLED_MS : JOIN_STALLED_MS)) this.lost();
    else if (this.confirmed && quiet >= SILENT_MS && this.state === 'connected') this.setState('silent', null);
  }

  stopTimers() {
    this.timers.clearTimeout(this.retryTimer);
    this.timers.clearTimeout(this.openTimer);
    this.timers.clearInterval(this.watchTimer);
    this.retryTimer = this.watchTimer = this.openTimer = null;
  }

  drop() {
    const socket = this.socket;
    this.socket = null;
    if (socket) {
      socket.onopen = socket.onmessage = socket.onclose = null;
      socket.close();
    }
  }

  lost(state = 'lost') {
    this.stopTimers();
    this.drop();
    if (this.movable && this.failures >= MOVE_AFTER_FAILURES - 1) {
      this.move();
      return;
    }
    if (this.failures >= MAX_FAILURES - 1) {
      this.failures = 0;
      this.setState('failed', null);
      return;
    }
    this.retryIn(retryDelay(this.failures++, this.random), state === 'lost' && this.restarting ? 'restarting' : state);
  }

  // Another world is asked for: the restart of this one no longer matters.
  move() {
    this.stopTimers();
    this.drop();
    this.failures = 0;
    this.restartUntil = -Infinity;
    this.setState('moving', null);
  }

  restart() {
    this.stopTimers();
    this.drop();
    this.restartUntil = this.now() + RESTART_WINDOW_MS;
    this.retryIn(Math.round(RESTART_SPREAD_MS * this.random()), 'restarting');
  }

  retryIn(delay, state = 'lost') {
    this.retryTimer = this.timers.setTimeout(() => this.connect(), delay);
    this.setState(state, this.now() + delay);
  }

  setState(state, retryAt) {
    this.state = state;
    this.handlers.onState?.(state, retryAt);
  }
}
