// A stand-in game server for the browser tests and the client benchmarks:
// serves the page's own files from client/ over HTTP and speaks the game's
// WebSocket on the same port, each connection scripted by the caller. It
// sends exactly what it is told, so a test can stage silence, a restart or a
// world of fifty players that a real server would not give on cue.

import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { WebSocketServer } from 'ws';

const CLIENT_DIR = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../client');
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };

// `onConnection(socket, number)` runs for every WebSocket (numbered from 1);
// `socket.received` collects the texts the page sends. Resolves to
// { port, pageUrl(query), sockets, close() }. With `subprotocol`, the
// stand-in agrees to it instead, as a server of that protocol does. While
// `accepting()` is false, every handshake is turned away, as by a server
// that is restarting. With `answerOffers`, a handshake that offers
// subprotocols is answered without one, as a real server of the text
// protocol does, instead of being turned away; the browser then fails it.
export async function startStandIn(onConnection, { subprotocol = null, accepting = () => true, answerOffers = false } = {}) {
  const server = http.createServer((req, res) => {
    const name = new URL(req.url, 'http://x').pathname;
    const file = path.join(CLIENT_DIR, name === '/' ? 'index.html' : name);
    if (!file.startsWith(CLIENT_DIR) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': `${TYPES[path.extname(file)] ?? 'application/octet-stream'}; charset=utf-8` });
    res.end(fs.readFileSync(file));
  });
  // A server of the text protocol only. A browser fails the handshake of one that agrees to none
  // of the subprotocols offered, after which the page tries without them; turning such offers
  // away at once keeps the stand-in's connections those the tests script.
  const wss = new WebSocketServer({
    server,
    perMessageDeflate: false,
    verifyClient: ({ req }) => accepting() && (subprotocol !== null || answerOffers || req.headers['sec-websocket-protocol'] === undefined),
    handleProtocols: (offered) => (offered.has(subprotocol) ? subprotocol : false),
  });
  const sockets = [];
  wss.on('connection', (socket) => {
    socket.received = [];
    socket.on('message', (data) => socket.received.push(data.toString()));
    sockets.push(socket);
    onConnection(socket, sockets.length);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    port,
    sockets,
    pageUrl: (query = '') => `http://127.0.0.1:${port}/?server=127.0.0.1:${port}${query}`,
    close: () =>
      new Promise((resolve) => {
        for (const s of wss.clients) s.terminate();
        wss.close();
        server.close(resolve);
      }),
  };
}

// The server's message texts, for scripting.
export const welcome = (id) => `({clientPlayerId:${id}})`;
// `name` is sent only when given, as a link that carries names does.
export const player = ({ id, x = 0, y = 0, alive = true, color = '#ff0000', score = 0, name }) =>
  `{id:${id},pos:[${x},${y}],alive:${alive},color:'${color}',score:${score}${name ? `,name:'${name}'` : ''}}`;
export const worldUpdate = (players, trails = []) => `({players: [${players.map(player).join(',')}], newTrails: [${trails.join(',')}]})`;
export const snapshot = (trails = []) => `({newTrails: [${trails.join(',')}]})`;
export const restartHint = "({serverMessage:'Press space to restart'})";
export const wallDeath = "({serverMessage:'Press space to restart',deathByWall:true})";
export const wallDeathBy = (killer) => `({serverMessage:'Press space to restart',deathByWall:true,killer:${killer}})`;
export const steeringHint = "({serverMessage:'Steer with left and right arrows'})";
export const newWorldNotice = "({serverMessage:'A new world begins',newWorld:true})";

// Sends world updates every 29 ms (plus or minus `jitterMs`, never out of
// order) from `state(step)` → list of players, each after the texts
// `before(step)` gives (a notice or restart hint of that step, as the server
// sends them); returns a stop function.
export function streamUpdates(socket, state, { jitterMs = 0, random = Math.random, before = () => [] } = {}) {
  let step = 0;
  let stopped = false;
  const start = performance.now();
  const sendNext = () => {
    if (stopped || socket.readyState !== socket.OPEN) return;
    for (const text of before(step)) socket.send(text);
    socket.send(worldUpdate(state(step)));
    step++;
    const due = start + step * 29 + (random() * 2 - 1) * jitterMs;
    setTimeout(sendNext, Math.max(0, due - performance.now()));
  };
  sendNext();
  return () => {
    stopped = true;
  };
}
