#!/usr/bin/env node
'use strict';

// A stand-in for the game server with the same traffic shape and no game: every 29 ms it
// encodes one world-update-shaped text message, sized for the number of connected
// players, and sends that one buffer to every client. The load bench uses it to find
// what the machine and the bench itself can carry, apart from any game logic.

const { WebSocketServer } = require('ws');

const PERIOD_MS = 29;

// One player object of a world update: 60 bytes with its separating comma for a one-digit
// id, one more per further digit.
function playerObject(id, tick) {
  const x = (100 + ((id * 37 + tick) % 800) + 0.25).toFixed(2);
  const y = (-0.5 - (id % 9)).toFixed(1);
  const color = ((id * 2654435761) >>> 8 & 0xffffff).toString(16).padStart(6, '0');
  const score = String(id % 10);
  return `{id:${id},pos:[${x},${y}],alive:true,color:'#${color}',score:${score}}`;
}

// One trail fragment of a drawing player: 45 bytes with its separating comma, likewise.
function trailFragment(id, tick) {
  const x = (100 + ((id * 37 + tick) % 800)).toFixed(2);
  return `{id:${id},pts:[[${x},12.50],[${x},13.50]]}`;
}

// The world update for n players of whom `drawing` leave a trail fragment this tick:
// about 30 + 60·n + 45·drawing bytes plus the id digits beyond the first (n = 100: 10.7 KB,
// n = 1000: 108 KB with everyone drawing), the server's own size at the same n.
function worldUpdate(n, drawing, tick) {
  const players = [];
  const trails = [];
  for (let id = 1; id <= n; ++id) {
    players.push(playerObject(id, tick));
    if (id <= drawing) trails.push(trailFragment(id, tick));
  }
  return `({players: [${players.join(',')}], newTrails: [${trails.join(',')}]})`;
}

function parseArguments(argv) {
  const options = { port: 10001, drawing: 1.0, deflate: false };
  for (let i = 0; i < argv.length; ++i) {
    const [name, inline] = argv[i].split('=', 2);
    if (name === '--deflate') { options.deflate = true; continue; }
    const value = inline ?? argv[++i];
    if (name === '--port') options.port = Number(value);
    else if (name === '--drawing') options.drawing = Number(value);
    else throw new Error(`unknown option ${name} (options: --port PORT, --drawing SHARE 0..1, --deflate)`);
  }
  if (!Number.isInteger(options.port) || options.port <= 0 || options.port > 65535) throw new Error('bad --port');
  if (!(options.drawing >= 0 && options.drawing <= 1)) throw new Error('bad --drawing');
  return options;
}

// deflate switches on ws's own permessage-deflate with its defaults, as a Node.js developer
// would: ws then compresses each message separately for every client that asks for it.
function serve({ port, drawing, deflate = false, host = '127.0.0.1' }) {
  const server = new WebSocketServer({ host, port, perMessageDeflate: deflate, clientTracking: true });
  let nextId = 1;
  server.on('connection', (socket) => {
    socket.send(`({clientPlayerId:${nextId++}})`);
    socket.send('({newTrails: []})');
    socket.on('error', () => socket.terminate());
  });

  // Absolute schedule: tick k is due at start + k·29 ms, so lateness never accumulates.
  // A tick that is more than a whole period late is dropped, as a timer-driven server would.
  const start = performance.now();
  let tick = 0;
  let timer = null;
  const broadcast = () => {
    const n = server.clients.size;
    if (n > 0) {
      const message = Buffer.from(worldUpdate(n, Math.round(n * drawing), tick));
      for (const client of server.clients) {
        if (client.readyState === client.OPEN) client.send(message, { binary: false, compress: deflate });
      }
    }
    const now = performance.now();
    tick = Math.max(tick + 1, Math.floor((now - start) / PERIOD_MS));
    timer = setTimeout(broadcast, Math.max(0, start + tick * PERIOD_MS - now));
  };
  timer = setTimeout(broadcast, PERIOD_MS);

  return {
    server,
    close: () => new Promise((resolve) => {
      clearTimeout(timer);
      for (const client of server.clients) client.terminate();
      server.close(() => resolve());
    }),
  };
}

module.exports = { worldUpdate, parseArguments, serve, PERIOD_MS };

if (require.main === module) {
  let options;
  try {
    options = parseArguments(process.argv.slice(2));
  } catch (error) {
    console.error(`grellow-peer: ${error.message}`);
    process.exit(2);
  }
  const { server } = serve(options);
  server.on('error', (error) => {
    console.error(`grellow-peer: ${error.message}`);
    process.exit(1);
  });
  process.on('SIGTERM', () => process.exit(0));
  process.on('SIGINT', () => process.exit(0));
}
