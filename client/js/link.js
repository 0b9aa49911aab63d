// The page's link to the game server. It runs in a Worker, so that the
// trail snapshot of a big world (tens of megabytes of text) is received,
// decoded, parsed and indexed away from the page's thread, which keeps
// drawing; the page gets small messages as text and the snapshot as tables
// it takes over without copying. Where no Worker can run, the same link runs
// in the page.
//
// The link offers the event protocol (eventdecoder.js). A server that takes
// it up sends binary messages, which the link decodes here and hands on as
// the objects the text messages would parse into; a server that does not
// is spoken to in text, as always.

import { Connection } from './connection.js';
import { isSnapshot, prepareSnapshot, indexSnapshot, transferables } from './snapshot.js';
import { EventDecoder, SUBPROTOCOL } from './eventdecoder.js';
import { clientMessages } from './eventbytes.js';

// How often the round trip to the server is measured.
const PING_MS = 1000;

// The wall clock in milliseconds, the same in the page and in its Workers.
export const wallClock = () => performance.timeOrigin + performance.now();

// Where the link lives: the connection, with snapshots prepared for the
// page. `emit(event, transfer)` gets { state, retryAt }, { open },
// { message } (text), { decoded } (an object, under the event protocol),
// { snapshotStart, arrivedAt } and then { snapshot, tables } with the same
// number (tables: what prepareSnapshot gives). Returns the Connection, whose
// send(text) takes the command words under either protocol, and which has
// nickname(name) besides.
export function serveLink(url, emit, { WebSocketType = globalThis.WebSocket, timers = globalThis } = {}) {
  let snapshots = 0;
  let decoder = null;
  let nickname = null;
  let pinger = null;
  const deliverSnapshot = (prepare) => {
    const number = ++snapshots;
    emit({ snapshotStart: number, arrivedAt: wallClock() });
    const tables = prepare();
    emit({ snapshot: number, tables }, transferables(tables));
  };
  const onText = (text) => {
    if (isSnapshot(text)) deliverSnapshot(() => prepareSnapshot(text));
    else emit({ message: text });
  };
  const onBinary = (data) => {
    for (const item of decoder?.decode(data) ?? []) {
      if (item.decoded) emit({ decoded: item.decoded });
      else if (item.tables) deliverSnapshot(() => indexSnapshot(item.tables));
      else if (item.send) sendRaw(item.send);
      else if (item.error) console.warn(`the server's message broke the event protocol (${item.error})`);
    }
  };
  const connection = new Connection(
    url,
    {
      onState: (state, retryAt) => {
        if (state !== 'connected' && state !== 'silent') {
          timers.clearInterval(pinger);
          pinger = null;
        }
        emit({ state, retryAt });
      },
      onOpen: () => {
        decoder = connection.protocol === SUBPROTOCOL ? new EventDecoder() : null;
        if (decoder) {
          if (nickname) sendRaw(clientMessages.nickname(nickname));
          pinger = timers.setInterval(() => sendRaw(decoder.ping()), PING_MS);
        }
        emit({ open: true });
      },
      onMessage: (data) => (typeof data === 'string' ? onText(data) : onBinary(data)),
    },
    { WebSocketType, timers, protocols: [SUBPROTOCOL] },
  );
  const sendRaw = Connection.prototype.send.bind(connection);
  connection.send = (text) => {
    if (!decoder) return sendRaw(text);
    const bytes = clientMessages.command(text);
    if (bytes) sendRaw(bytes);
  };
  // Kept for every connection to come; only the event protocol carries it.
  connection.nickname = (name) => {
    // No name is the number the player has anyway; the server takes only names.
    nickname = name;
    if (decoder && name) sendRaw(clientMessages.nickname(name));
  };
  return connection;
}

const COMMANDS = ['connect', 'send', 'confirm', 'expectRestart', 'nickname', 'moveTo'];

// Opens the link for the page: `handlers` has onState(state, retryAt),
// onOpen(), onMessage(text), onDecoded(object), onSnapshotStart(number,
// arrivedAt) and onSnapshot(number, tables). Returns an object with the
// Connection's connect(), send(text), confirm(), expectRestart() and
// moveTo(url, options), and nickname(name).
export function openLink(url, handlers) {
  const dispatch = (event) => {
    if (event.state !== undefined) handlers.onState(event.state, event.retryAt);
    else if (event.open) handlers.onOpen();
    else if (event.message !== undefined) handlers.onMessage(event.message);
    else if (event.decoded !== undefined) handlers.onDecoded(event.decoded);
    else if (event.snapshotStart !== undefined) handlers.onSnapshotStart(event.snapshotStart, event.arrivedAt);
    else if (event.snapshot !== undefined) handlers.onSnapshot(event.snapshot, event.tables);
  };
  const link = {};
  let inPage = null;
  // Where the link plays now, for a link in the page that takes over.
  let current = { url };
  const runInPage = () => {
    inPage = serveLink(url, dispatch);
    for (const command of COMMANDS) link[command] = (...args) => inPage[command](...args);
  };
  let worker;
  try {
    worker = new Worker(new URL('./linkworker.js', import.meta.url), { type: 'module' });
  } catch {
    runInPage();
    return link;
  }
  worker.onmessage = (e) => dispatch(e.data);
  // A Worker that cannot load (or fails) gives way to the link in the page.
  worker.onerror = (e) => {
    e.preventDefault?.();
    worker.terminate();
    runInPage();
    if (current.url) inPage.moveTo(current.url, current.options);
  };
  worker.postMessage({ command: 'open', url });
  for (const command of COMMANDS) link[command] = (...args) => worker.postMessage({ command, args });
  link.moveTo = (to, options) => {
    current = { url: to, options };
    worker.postMessage({ command: 'moveTo', args: [to, options] });
  };
  return link;
}
