// The page's link to the game server. It runs in a Worker, so that the
// trail snapshot of a big world (tens of megabytes of text) is received,
// decoded, parsed and indexed away from the page's thread, which keeps
// drawing; the page gets small messages as text and the snapshot as tables
// it takes over without copying. Where no Worker can run, the same link runs
// in the page.

import { Connection } from './connection.js';
import { isSnapshot, prepareSnapshot, transferables } from './snapshot.js';

// The wall clock in milliseconds, the same in the page and in its Workers.
export const wallClock = () => performance.timeOrigin + performance.now();

// Where the link lives: the connection, with snapshots prepared for the
// page. `emit(event, transfer)` gets { state, retryAt }, { open },
// { message }, { snapshotStart, arrivedAt } and then { snapshot, tables }
// with the same number (tables: what prepareSnapshot gives). Returns the
// Connection.
export function serveLink(url, emit, { WebSocketType = globalThis.WebSocket } = {}) {
  let snapshots = 0;
  return new Connection(
    url,
    {
      onState: (state, retryAt) => emit({ state, retryAt }),
      onOpen: () => emit({ open: true }),
      onMessage: (text) => {
        if (!isSnapshot(text)) {
          emit({ message: text });
          return;
        }
        const number = ++snapshots;
        emit({ snapshotStart: number, arrivedAt: wallClock() });
        const tables = prepareSnapshot(text);
        emit({ snapshot: number, tables }, transferables(tables));
      },
    },
    { WebSocketType },
  );
}

const COMMANDS = ['connect', 'send', 'confirm', 'expectRestart'];

// Opens the link for the page: `handlers` has onState(state, retryAt),
// onOpen(), onMessage(text), onSnapshotStart(number, arrivedAt) and
// onSnapshot(number, tables). Returns an object with the Connection's
// connect(), send(text), confirm() and expectRestart().
export function openLink(url, handlers) {
  const dispatch = (event) => {
    if (event.state !== undefined) handlers.onState(event.state, event.retryAt);
    else if (event.open) handlers.onOpen();
    else if (event.message !== undefined) handlers.onMessage(event.message);
    else if (event.snapshotStart !== undefined) handlers.onSnapshotStart(event.snapshotStart, event.arrivedAt);
    else if (event.snapshot !== undefined) handlers.onSnapshot(event.snapshot, event.tables);
  };
  const link = {};
  let inPage = null;
  const runInPage = () => {
    inPage = serveLink(url, dispatch);
    for (const command of COMMANDS) link[command] = (text) => inPage[command](text);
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
    inPage.connect();
  };
  worker.postMessage({ command: 'open', url });
  for (const command of COMMANDS) link[command] = (text) => worker.postMessage({ command, text });
  return link;
}
