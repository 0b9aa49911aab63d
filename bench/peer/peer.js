#!/usr/bin/env node
'use strict';

// A stand-in for the game server with the same traffic shape and no game: every 29 ms it
// encodes one world-update-shaped text message, sized for the number of connected
// players, and sends that one buffer to every client. The load bench uses it to find
// what the machine and the bench itself can carry, apart from any game logic.
// With --events it speaks the event protocol instead: it sends the step messages the load
// generator recorded from the game server, the same bytes on the wire as the server's.

const fs = require('fs');
const { WebSocketServer } = require('ws');
const { binaryFrame, recordedFrames } = require('./recorded-steps.js');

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
  const options = { port: 10001, drawing: 1.0, deflate: false, events: null };
  for (let i = 0; i < argv.length; ++i) {
    const [name, inline] = argv[i].split('=', 2);
    if (name === '--deflate') { options.deflate = true; continue; }
    const value = inline ?? argv[++i];
    if (name === '--port') options.port = Number(value);
    else if (name === '--drawing') options.drawing = Number(value);
    else if (name === '--events') options.events = value;
    else throw new Error(`unknown option ${name} (options: --port PORT, --drawing SHARE 0..1, --deflate, --events RECORDING)`);
  }
  if (!Number.isInteger(options.port) || options.port <= 0 || options.port > 65535) throw new Error('bad --port');
  if (!(options.drawing >= 0 && options.drawing <= 1)) throw new Error('bad --drawing');
  if (options.events !== null && (options.events === '' || options.deflate)) throw new Error('--events takes a file and no --deflate');
  return options;
}

// The text protocol's broadcast: one world update built per tick, sent through ws.
function textTraffic(drawing, deflate) {
  return {
    serverOptions: { perMessageDeflate: deflate },
    welcome(socket, id) {
      socket.send(`({clientPlayerId:${id}})`);
      socket.send('({newTrails: []})');
    },
    broadcast(clients, tick) {
      const message = Buffer.from(worldUpdate(clients.size, Math.round(clients.size * drawing), tick));
      for (const client of clients) {
        if (client.readyState === client.OPEN) client.send(message, { binary: false, compress: deflate });
      }
    },
  };
}

// The event protocol's broadcast: ws does the handshake, agreeing to grellow.v1 and to
// permessage-deflate without keeping a context (so one compressed frame serves every client);
// the frames, made once, are then written straight to each client's socket, as ws cannot send
// bytes compressed elsewhere.
function eventTraffic(frames) {
  const sockets = new WeakMap();
  return {
    serverOptions: {
      perMessageDeflate: { serverNoContextTakeover: true, threshold: Infinity },
      handleProtocols: (protocols) => (protocols.has('grellow.v1') ? 'grellow.v1' : false),
    },
    welcome(socket, id, request) {
      sockets.set(socket, request.socket);
      // Type 1, version 1, the id as an unsigned LEB128.
      const bytes = [1, 1];
      for (let rest = id; ; rest = Math.floor(rest / 128)) {
        bytes.push((rest % 128) | (rest >= 128 ? 0x80 : 0));
        if (rest < 128) break;
      }
      request.socket.write(binaryFrame(Buffer.from(bytes), false));
    },
    broadcast(clients, tick) {
      for (const client of clients) {
        if (client.readyState !== client.OPEN) continue;
        const compressed = client.extensions.includes('permessage-deflate');
        sockets.get(client).write((compressed ? frames.compressed : frames.plain)[tick % frames.count]);
      }
    },
  };
}

// deflate switches on ws's own permessage-deflate with its defaults, as a Node.js developer
// would: ws then compresses each message separately for every client that asks for it.
// events, frames from recordedFrames, sends the recorded steps of the event protocol instead.
function serve({ port, drawing, deflate = false, events = null, host = '127.0.0.1' }) {
  const traffic = events ? eventTraffic(events) : textTraffic(drawing, deflate);
  const server = new WebSocketServer({ host, port, clientTracking: true, ...traffic.serverOptions });
  let nextId = 1;
  server.on('connection', (socket, request) => {
    traffic.welcome(socket, nextId++, request);
    socket.on('error', () => socket.terminate());
  });

  // Absolute schedule: tick k is due at start + k·29 ms, so lateness never accumulates.
  // A tick that is more than a whole period late is dropped, as a timer-driven server would.
  const start = performance.now();
  let tick = 0;
  let timer = null;
  const broadcast = () => {
    if (server.clients.size > 0) traffic.broadcast(server.clients, tick);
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
    if (options.events) options.events = recordedFrames(fs.readFileSync(options.events));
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
