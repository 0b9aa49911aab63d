// The WebSocket to the game server: connects, reports its state, and after a
// loss tries again by itself, waiting longer after each failed try.

export const GAME_PORT = 10001;
const FIRST_RETRY_MS = 1000;
const LAST_RETRY_MS = 30000;
const HOST_PORT = /^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+):(\d{1,5})$/;

// ws://<host the page came from>:10001/, or ws://<host:port>/ from the
// page's ?server=host:port.
export function serverUrl(location) {
  const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
  const asked = new URLSearchParams(location.search).get('server');
  if (asked && HOST_PORT.test(asked)) return `${scheme}://${asked}/`;
  // A browser's location.hostname already has IPv6 addresses in brackets.
  return `${scheme}://${location.hostname}:${GAME_PORT}/`;
}

// Milliseconds to wait before retry number `attempt` (0 for the first).
export function retryDelay(attempt) {
  return Math.min(LAST_RETRY_MS, FIRST_RETRY_MS * 2 ** Math.min(attempt, 16));
}

// States: 'connecting', 'connected', 'lost'. `handlers` has onState(state,
// retryAt), onOpen(), onMessage(text).
export class Connection {
  constructor(url, handlers, { WebSocketType = globalThis.WebSocket, timers = globalThis } = {}) {
    this.url = url;
    this.handlers = handlers;
    this.WebSocketType = WebSocketType;
    this.timers = timers;
    this.socket = null;
    this.failures = 0;
    this.retryTimer = null;
    this.state = 'lost';
  }

  connect() {
    this.timers.clearTimeout(this.retryTimer);
    this.retryTimer = null;
    this.drop();
    this.setState('connecting', null);
    let socket;
    try {
      socket = new this.WebSocketType(this.url);
    } catch {
      this.lost();
      return;
    }
    this.socket = socket;
    socket.onopen = () => {
      if (socket !== this.socket) return;
      this.failures = 0;
      this.setState('connected', null);
      this.handlers.onOpen?.();
    };
    socket.onmessage = (e) => {
      if (socket === this.socket && typeof e.data === 'string') this.handlers.onMessage(e.data);
    };
    socket.onclose = () => {
      if (socket === this.socket) this.lost();
    };
  }

  send(text) {
    if (this.state === 'connected') this.socket.send(text);
  }

  drop() {
    const socket = this.socket;
    this.socket = null;
    if (socket) {
      socket.onopen = socket.onmessage = socket.onclose = null;
      socket.close();
    }
  }

  lost() {
    this.drop();
    const delay = retryDelay(this.failures++);
    this.retryTimer = this.timers.setTimeout(() => this.connect(), delay);
    this.setState('lost', Date.now() + delay);
  }

  setState(state, retryAt) {
    this.state = state;
    this.handlers.onState?.(state, retryAt);
  }
}
