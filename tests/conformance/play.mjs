// One short game against the running server through Node's ws library.
//
// Usage: node play.mjs deflate|plain [URL]
// deflate offers permessage-deflate and expects the server to agree; plain offers nothing.
// Exits 0 when the game went as it should, 1 with the reason otherwise.
import WebSocket from 'ws';

const TIMEOUT_MS = 10000;

// Messages as they arrive, handed out one by one to whoever waits.
function messageQueue(socket) {
  const arrived = [];
  const waiting = [];
  let ended = null;
  socket.on('message', (data, isBinary) => {
    const message = isBinary ? null : data.toString();
    if (waiting.length) waiting.shift().resolve(message);
    else arrived.push(message);
  });
  const end = (reason) => {
    ended = reason;
    for (const waiter of waiting.splice(0)) waiter.reject(new Error(reason));
  };
  socket.on('close', (code) => end(`the connection closed (${code})`));
  socket.on('error', (error) => end(error.message));
  return (what) => {
    if (arrived.length) return Promise.resolve(arrived.shift());
    if (ended) return Promise.reject(new Error(ended));
    return new Promise((resolve, reject) => {
      const waiter = { resolve, reject };
      waiting.push(waiter);
      setTimeout(() => reject(new Error(`no ${what} within ${TIMEOUT_MS / 1000} s`)), TIMEOUT_MS);
    });
  };
}

async function receive(next, what) {
  const message = await next(what);
  if (message === null) throw new Error(`a binary message where ${what} was due`);
  return message;
}

// Reads messages until one is accepted; world updates keep coming meanwhile.
async function receiveUntil(next, what, accept) {
  const deadline = Date.now() + TIMEOUT_MS;
  while (Date.now() < deadline) {
    const message = await receive(next, what);
    if (accept(message)) return message;
  }
  throw new Error(`no ${what} within ${TIMEOUT_MS / 1000} s`);
}

async function play(url, deflate) {
  const socket = new WebSocket(url, { perMessageDeflate: deflate, maxPayload: 0 });
  const next = messageQueue(socket);
  await new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('error', reject);
  });
  try {
    const welcome = await receive(next, 'welcome');
    const match = /^\(\{clientPlayerId:(\d+)\}\)$/.exec(welcome);
    if (!match) throw new Error(`first message is not the welcome: ${welcome.slice(0, 80)}`);
    const player = match[1];

    const snapshot = await receive(next, 'trail snapshot');
    if (!snapshot.startsWith('({newTrails: [') || !snapshot.endsWith(']})')) {
      throw new Error(`second message is not the trail snapshot: ${snapshot.slice(0, 80)}`);
    }

    socket.send('spacedown');
    const alive = new RegExp(`\\{id:${player},pos:\\[[^\\]]*\\],alive:true`);
    await receiveUntil(next, `world update with player ${player} alive`, (m) => m.startsWith('({players: [') && alive.test(m));

    socket.send('leftdown');
    socket.send('leftup');
    await receiveUntil(next, 'world update after steering', (m) => m.startsWith('({players: ['));

    const agreed = socket.extensions.split(/\s*,\s*/).map((e) => e.split(';')[0].trim()).filter(Boolean);
    if (deflate && agreed.join() !== 'permessage-deflate') {
      throw new Error(`the server did not agree to permessage-deflate (agreed: ${agreed.join() || 'nothing'})`);
    }
    if (!deflate && agreed.length) throw new Error(`extensions agreed although none was offered: ${agreed.join()}`);
  } finally {
    socket.close();
  }
}

const [mode, url = 'ws://127.0.0.1:10001/'] = process.argv.slice(2);
if (mode !== 'deflate' && mode !== 'plain') {
  console.error('usage: node play.mjs deflate|plain [URL]');
  process.exit(2);
}
try {
  await play(url, mode === 'deflate');
  console.log(`ok node ws (${mode})`);
  process.exit(0);
} catch (error) {
  console.error(`FAIL node ws (${mode}): ${error.message}`);
  process.exit(1);
}
