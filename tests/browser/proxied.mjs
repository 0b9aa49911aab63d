// The server as operators run it on the internet, with the real parts: Debian's
// nginx and haproxy in front, terminating TLS with a certificate made here and
// now; the server's port held by systemd-socket-activate, which hands it over
// to each new server process as systemd does, so that a restart keeps the
// queue; Chromium playing through https:// and wss:// with no query string.
// Everything on loopback, on free ports.
//
//   node tests/browser/proxied.mjs build/server/grellow-server
//
// Exits with 77 (skipped) when one of the parts is not installed.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import WebSocket from 'ws';
import { launchChromium, CHROMIUM } from './chromium.mjs';
import { waitFor } from './wait.mjs';
import { onPath, freePort, accepts, startProcess, configured, makeCertificate, nginxMain } from './processes.mjs';

const SKIPPED = 77;
const server = path.resolve(process.argv[2] || '');

const tools = {};
for (const name of ['nginx', 'haproxy', 'openssl', 'systemd-socket-activate']) tools[name] = onPath(name);
tools.chromium = fs.existsSync(CHROMIUM) ? CHROMIUM : null;
for (const [name, found] of Object.entries(tools)) {
  if (!found) {
    console.log(`SKIP: ${name} is not installed (bash scripts/setup.sh test installs it)`);
    process.exit(SKIPPED);
  }
}
if (!fs.existsSync(server)) {
  console.error(`no server executable at ${server}`);
  process.exit(1);
}


const work = fs.mkdtempSync(path.join(os.tmpdir(), 'grellow-proxied-'));
const logPath = path.join(work, 'grellow.log');
const log = () => (fs.existsSync(logPath) ? fs.readFileSync(logPath, 'utf8') : '');
const messages = () => log().split('\n').map((line) => line.slice(20));
const logged = (text) => messages().includes(text);
// Two lines, the second right after the first.
const loggedInTurn = (first, second) => messages().some((line, i, all) => line === first && all[i + 1] === second);
const children = [];
let ports;
let browser;

function start(command, args, name) {
  const child = startProcess(command, args, name, work);
  children.push(child);
  return child;
}

before(async () => {
  ports = { game: await freePort(), nginx: await freePort(), haproxy: await freePort() };
  const { cert, key, combined } = makeCertificate(tools.openssl, work);

  // systemd's Restart= in small: every time the server ends it is started again, and handed the
  // socket that systemd-socket-activate holds (LISTEN_PID must name the server itself).
  fs.writeFileSync(path.join(work, 'supervise.sh'), [
    'while [ ! -e stopped ]; do',
    '    sh -c \'LISTEN_PID=$$ exec "$@"\' server "$@" &',
    '    echo $! >server.pid',
    '    wait $!',
    'done',
  ].join('\n'));
  start(tools['systemd-socket-activate'], ['-l', `127.0.0.1:${ports.game}`, '/bin/sh', 'supervise.sh', server,
    '--log', logPath, '--no-sent-log', '--trusted-proxy', '127.0.0.1', '--max-connections-per-address', '2'], 'server');
  // Like systemd, systemd-socket-activate starts the service with the first connection; it
  // binds the port a moment after it starts, later still on a busy machine.
  await waitFor('systemd-socket-activate takes connections', () =>
    fetch(`http://127.0.0.1:${ports.game}/healthz`).then(() => true, () => false), 20000);
  const listening = `Server is listening on 127.0.0.1:${ports.game} (sockets from the service manager)`;
  await waitFor('the server listens on the socket handed over', () => logged(listening), 20000).catch((error) => {
    throw new Error(`${error.message}\n${children[0].output()}\n${log()}`);
  });

  fs.writeFileSync(path.join(work, 'grellow.conf'), configured('nginx/grellow.conf', [
    ['listen 443 ssl;', `listen 127.0.0.1:${ports.nginx} ssl;`],
    ['server 127.0.0.1:10001;', `server 127.0.0.1:${ports.game};`],
    ['/etc/ssl/certs/game.example.com.pem', cert],
    ['/etc/ssl/private/game.example.com.key', key],
  ]));
  fs.writeFileSync(path.join(work, 'nginx.conf'), nginxMain(work, path.join(work, 'grellow.conf')));
  start(tools.nginx, ['-c', path.join(work, 'nginx.conf'), '-p', work, '-e', 'stderr'], 'nginx');

  fs.writeFileSync(path.join(work, 'haproxy.cfg'), configured('haproxy/grellow.cfg', [
    ['bind :443 ssl crt /etc/haproxy/certs/game.example.com.pem', `bind 127.0.0.1:${ports.haproxy} ssl crt ${combined}`],
    ['server game 127.0.0.1:10001', `server game 127.0.0.1:${ports.game}`],
  ]));
  start(tools.haproxy, ['-f', path.join(work, 'haproxy.cfg'), '-db'], 'haproxy');

  for (const name of ['nginx', 'haproxy']) {
    await waitFor(`${name} listens`, () => accepts(ports[name]), 20000);
  }
  browser = await launchChromium(['--ignore-certificate-errors']);
});

after(async () => {
  await browser?.close();
  fs.writeFileSync(path.join(work, 'stopped'), '');
  for (const child of children.slice(1)) child.kill('SIGTERM');
  const pidFile = path.join(work, 'server.pid');
  if (fs.existsSync(pidFile)) process.kill(Number(fs.readFileSync(pidFile, 'utf8')), 'SIGTERM');
  else children[0].kill('SIGTERM');
  await waitFor('the supervisor ends with its last server', () => children[0].exitCode !== null || children[0].signalCode);
  fs.rmSync(work, { recursive: true, force: true });
});

// A WebSocket client through a proxy, from a loopback address of its own, so
// that the address the server learns tells which header it came from.
function openClient(port, localAddress) {
  return new Promise((resolve) => {
    const client = new WebSocket(`wss://127.0.0.1:${port}/`, { localAddress, rejectUnauthorized: false });
    client.on('message', (data) => {
      const id = /^\(\{clientPlayerId:(\d+)\}\)$/.exec(String(data))?.[1];
      if (id) resolve({ client, id });
    });
    client.on('unexpected-response', (request, response) => resolve({ client, refused: response.statusCode }));
    client.on('error', (error) => resolve({ client, error: error.message }));
  });
}

async function closeAll(clients) {
  for (const { client, id } of clients) {
    client.terminate();
    if (id) await waitFor(`player ${id} has gone`, () => logged(`Player ${id} disconnected`));
  }
}

test('the client address comes from X-Forwarded-For behind nginx and from PROXY v2 behind haproxy', async () => {
  const viaNginx = await openClient(ports.nginx, '127.0.0.2');
  const viaHaproxy = await openClient(ports.haproxy, '127.0.0.4');
  assert.ok(viaNginx.id && viaHaproxy.id, JSON.stringify([viaNginx, viaHaproxy].map(({ id, refused, error }) => ({ id, refused, error }))));
  await waitFor('both addresses are logged with the player ids', () =>
    loggedInTurn('Client connected from 127.0.0.2', `Player ${viaNginx.id} connected`) &&
    loggedInTurn('Client connected from 127.0.0.4', `Player ${viaHaproxy.id} connected`));
  await closeAll([viaNginx, viaHaproxy]);
});

test('behind the proxy the per-address cap counts each forwarded address', async () => {
  // A cap of 2: two addresses, three players, all in; a third from one of them is refused.
  const first = await openClient(ports.nginx, '127.0.0.2');
  const other = await openClient(ports.nginx, '127.0.0.3');
  const second = await openClient(ports.nginx, '127.0.0.2');
  const third = await openClient(ports.nginx, '127.0.0.2');
  assert.ok(first.id && other.id && second.id, 'three players from two addresses are in');
  assert.equal(third.refused, 503);
  assert.ok(logged('Connection from 127.0.0.2 refused: too many connections from this address'));
  await closeAll([first, other, second, third]);
});

test('Chromium plays through https and wss, and after a planned restart is back in the game by itself within 2 s', async () => {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1000, height: 700 } });
  const page = await context.newPage();
  const errors = [];
  const sockets = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('websocket', (socket) => sockets.push(socket.url()));
  await page.goto(`https://127.0.0.1:${ports.nginx}/`);
  await page.locator('#help-close').click();
  const status = () => page.$eval('#status', (el) => ({ ...el.dataset }));
  const first = await waitFor('the page is in the game', async () => {
    const s = await status();
    return s.connection === 'connected' && s.ownId !== '' && s;
  });
  assert.deepEqual(sockets, [`wss://127.0.0.1:${ports.nginx}/`]);
  await page.keyboard.press('Space');
  await waitFor('the player is alive', async () => (await status()).alive === 'true');

  const pid = Number(fs.readFileSync(path.join(work, 'server.pid'), 'utf8'));
  const stoppedAt = Date.now();
  process.kill(pid, 'SIGTERM');
  const back = await waitFor('the page is back and alive in the new server', async () => {
    const s = await status();
    return s.ownId !== first.ownId && s.alive === 'true' && s;
  }, 10000);
  const tookMs = Date.now() - stoppedAt;
  console.log(`# alive again ${tookMs} ms after the stop`);
  assert.ok(tookMs <= 2000, `alive again ${tookMs} ms after the stop`);
  assert.equal(back.connection, 'connected');
  assert.ok(logged('Stopping: 1 player cut with status 1012 (service restart)'), log());
  assert.deepEqual(errors, []);
  await context.close();
});
