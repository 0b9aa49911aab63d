// Many worlds on one machine, with the real parts: four worlds of at most
// five players, the lobby in front of them and Chromium pages opened at the
// lobby; then the same worlds behind Debian's nginx and haproxy, which
// terminate TLS and route each world at its own path on one hostname.
// Everything on loopback, on free ports.
//
//   node tests/browser/worlds.mjs build/server/grellow-server build/lobby/grellow-lobby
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
const CAP = 5;
const NAMES = ['blue', 'green', 'amber', 'violet'];
// The lobby learns the worlds' room about once a second.
const LOBBY_POLL_MS = 1000;
// Sixteen pages and four worlds on a shared machine: each step may take a while.
const PATIENCE_MS = 90000;
const [server, lobby] = process.argv.slice(2, 4).map((file) => path.resolve(file || ''));

const tools = {};
for (const name of ['nginx', 'haproxy', 'openssl']) tools[name] = onPath(name);
tools.chromium = fs.existsSync(CHROMIUM) ? CHROMIUM : null;
for (const [name, found] of Object.entries(tools)) {
  if (!found) {
    console.log(`SKIP: ${name} is not installed (bash scripts/setup.sh test installs it)`);
    process.exit(SKIPPED);
  }
}
for (const file of [server, lobby]) {
  if (!fs.existsSync(file)) {
    console.error(`no executable at ${file}`);
    process.exit(1);
  }
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'grellow-worlds-'));
const children = [];
const worlds = new Map(); // name → { port, process }
const ports = {};
let browser;
let capWatch;
let mostPlayersSeen = 0;

function start(command, args, name) {
  const child = startProcess(command, args, name, work);
  children.push(child);
  return child;
}

const worldStatus = (port) =>
  fetch(`http://127.0.0.1:${port}/status`).then((r) => r.json(), () => null).catch(() => null);

const worldArgument = (name, url) => ['--world', `${name}=${url},http://127.0.0.1:${worlds.get(name).port}/status`];

async function startLobby(port, urlOf, names = NAMES) {
  start(lobby, ['--listen', `127.0.0.1:${port}`, ...names.flatMap((name) => worldArgument(name, urlOf(name)))], `lobby ${port}`);
  await waitFor(`the lobby on ${port} listens`, () => accepts(port), 20000);
}

before(async () => {
  for (const name of NAMES) {
    const port = await freePort();
    const process = start(server, ['--listen', `127.0.0.1:${port}`, '--max-players', String(CAP), '--trusted-proxy', '127.0.0.1',
      // As the package's units and the fleet run them: a new life starts facing clear space.
      '--fair-respawn', '--log', path.join(work, `${name}.log`), '--no-sent-log'], `world ${name}`);
    worlds.set(name, { port, process });
  }
  for (const [name, { port }] of worlds) {
    await waitFor(`world ${name} is ready`, () => fetch(`http://127.0.0.1:${port}/readyz`).then((r) => r.ok, () => false), 20000);
  }
  // No world may ever hold more than its cap, whatever the lobby believed.
  capWatch = setInterval(async () => {
    for (const { port } of worlds.values()) mostPlayersSeen = Math.max(mostPlayersSeen, (await worldStatus(port))?.players ?? 0);
  }, 100);

  for (const name of ['lobby', 'nginx', 'nginxLobby', 'haproxy', 'haproxyLobby']) ports[name] = await freePort();
  await startLobby(ports.lobby, (name) => `ws://127.0.0.1:${worlds.get(name).port}/`);

  const { cert, key, combined } = makeCertificate(tools.openssl, work);
  const nginxSite = path.join(work, 'grellow-worlds.conf');
  fs.writeFileSync(nginxSite, configured('nginx/grellow-worlds.conf', [
    ['listen 443 ssl;', `listen 127.0.0.1:${ports.nginx} ssl;`],
    ['server 127.0.0.1:10000;', `server 127.0.0.1:${ports.nginxLobby};`],
    ['    blue    127.0.0.1:10011;\n    green   127.0.0.1:10012;\n',
      NAMES.map((name) => `    ${name} 127.0.0.1:${worlds.get(name).port};\n`).join('')],
    ['/etc/ssl/certs/game.example.com.pem', cert],
    ['/etc/ssl/private/game.example.com.key', key],
  ]));
  fs.writeFileSync(path.join(work, 'nginx.conf'), nginxMain(work, nginxSite));
  start(tools.nginx, ['-c', path.join(work, 'nginx.conf'), '-p', work, '-e', 'stderr'], 'nginx');
  await startLobby(ports.nginxLobby, (name) => `wss://127.0.0.1:${ports.nginx}/w/${name}/`);

  // The haproxy sample routes two worlds.
  fs.writeFileSync(path.join(work, 'haproxy.cfg'), configured('haproxy/grellow-worlds.cfg', [
    ['bind :443 ssl crt /etc/haproxy/certs/game.example.com.pem', `bind 127.0.0.1:${ports.haproxy} ssl crt ${combined}`],
    ['server lobby 127.0.0.1:10000', `server lobby 127.0.0.1:${ports.haproxyLobby}`],
    ['server blue 127.0.0.1:10011', `server blue 127.0.0.1:${worlds.get('blue').port}`],
    ['server green 127.0.0.1:10012', `server green 127.0.0.1:${worlds.get('green').port}`],
  ]));
  start(tools.haproxy, ['-f', path.join(work, 'haproxy.cfg'), '-db'], 'haproxy');
  await startLobby(ports.haproxyLobby, (name) => `wss://127.0.0.1:${ports.haproxy}/w/${name}/`, ['blue', 'green']);
  for (const name of ['nginx', 'haproxy']) await waitFor(`${name} listens`, () => accepts(ports[name]), 20000);

  browser = await launchChromium(['--ignore-certificate-errors']);
});

after(async () => {
  clearInterval(capWatch);
  await browser?.close();
  for (const child of children) child.kill('SIGTERM');
  await waitFor('every process has ended', () => children.every((c) => c.exitCode !== null || c.signalCode), 20000);
  fs.rmSync(work, { recursive: true, force: true });
});

const status = (page) => page.$eval('#status', (el) => ({ ...el.dataset }));

// Runs in each page: every change of its own player's life, its link, its world and the
// lobby's notice on screen, with the wall clock's time, so that a life, or a notice, shorter
// than the test's look at the page still counts.
function watchStatus() {
  globalThis.statusSeen = [];
  addEventListener('DOMContentLoaded', () => {
    const element = document.getElementById('status');
    const worldNotice = document.getElementById('world-notice');
    new MutationObserver(() => {
      const { alive = '', connection = '', world = '' } = element.dataset;
      const notice = worldNotice.checkVisibility() ? worldNotice.textContent : '';
      const last = globalThis.statusSeen.at(-1);
      if (last?.alive !== alive || last?.connection !== connection || last?.world !== world || last?.notice !== notice) {
        globalThis.statusSeen.push({ alive, connection, world, notice, at: Date.now() });
      }
    }).observe(element, { attributes: true });
  });
}

const statusSeen = (player, from = 0) => player.page.evaluate((from) => globalThis.statusSeen.slice(from), from);
const seenCount = (player) => player.page.evaluate(() => globalThis.statusSeen.length);

// A player's page at `url`, its help closed; `sockets` gets the URL of every WebSocket it opens.
async function openPage(url) {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 400, height: 300 } });
  const page = await context.newPage();
  page.setDefaultTimeout(PATIENCE_MS);
  const player = { page, context, errors: [], sockets: [] };
  page.on('pageerror', (e) => player.errors.push(e.message));
  page.on('websocket', (socket) => player.sockets.push(socket.url()));
  await page.addInitScript(watchStatus);
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  await page.locator('#help-close').click();
  return player;
}

// A failure says what the page showed, what the worlds and the lobbies say now, and what the
// processes wrote.
const explained = (player) => async (error) => {
  const seen = await statusSeen(player).catch(() => []);
  const worldsNow = [];
  for (const [name, { port }] of worlds) worldsNow.push(`${name} ${JSON.stringify(await worldStatus(port))}`);
  const lobbiesNow = [];
  for (const name of ['lobby', 'nginxLobby', 'haproxyLobby']) {
    lobbiesNow.push(`${name} ${await fetch(`http://127.0.0.1:${ports[name]}/where`).then((r) => r.text(), (e) => e.message)}`);
  }
  throw new Error(`${error.message}\npage: ${JSON.stringify(await status(player.page).catch(() => null))}\n` +
    `seen: ${JSON.stringify(seen.slice(-20))}\nsockets: ${JSON.stringify(player.sockets)}\n` +
    `worlds now: ${worldsNow.join(', ')}\nlobbies now: ${lobbiesNow.join(', ')}\n` +
    children.map((c) => c.output()).join('\n'));
};

// Waits until the page plays in a world and returns its status.
const inWorld = (player, what = 'the page is in a world', check = () => true) =>
  waitFor(what, async () => {
    const s = await status(player.page);
    return s.connection === 'connected' && s.ownId !== '' && s.world && check(s) && s;
  }, PATIENCE_MS).catch(explained(player));

// Space, as a player presses it, until the page has shown its player alive. A new life may end
// at once on a trail ahead, before any update shows it alive (the rules), and a death takes
// a moment before a key brings the next life: then the player presses again.
const PRESS_AGAIN_MS = 2000;
async function joinGame(player) {
  const from = await seenCount(player);
  let pressedAt = 0;
  await waitFor('the player is alive', async () => {
    if ((await statusSeen(player, from)).some((s) => s.alive === 'true')) return true;
    if (Date.now() - pressedAt >= PRESS_AGAIN_MS) {
      await player.page.keyboard.press('Space');
      pressedAt = Date.now();
    }
    return false;
  }, PATIENCE_MS).catch(explained(player));
}

async function closeAll(players) {
  for (const player of players.splice(0)) await player.context.close();
}

const playersIn = async (players) => {
  const counts = new Map();
  for (const player of players) {
    const { world } = await status(player.page);
    counts.set(world, (counts.get(world) ?? 0) + 1);
  }
  return counts;
};

// A player straight at a world's port, without a page: resolves with its id,
// or with the close code when the world turns it away.
function directPlayer(port) {
  return new Promise((resolve) => {
    const socket = new WebSocket(`ws://127.0.0.1:${port}/`);
    socket.on('message', (data) => /clientPlayerId/.test(String(data)) && resolve({ socket, joined: true }));
    socket.on('close', (code) => resolve({ socket, closed: code }));
    socket.on('error', () => {});
  });
}

test('behind nginx and haproxy, a page at /w/NAME/ plays in that world on the proxy\'s port; metrics and unknown worlds are not served', async () => {
  for (const proxy of ['nginx', 'haproxy']) {
    const origin = `https://127.0.0.1:${ports[proxy]}`;
    const player = await openPage(`${origin}/w/green/`);
    const s = await waitFor('the page plays', async () => {
      const s = await status(player.page);
      return s.connection === 'connected' && s.ownId !== '' && s;
    }, PATIENCE_MS);
    // Served by the world itself, with no lobby next to it: no world name.
    assert.equal(s.world, undefined);
    assert.deepEqual([...new Set(player.sockets)], [`wss://127.0.0.1:${ports[proxy]}/w/green/`]);

    const cases = [
      ['/w/green', 301],
      ['/w/green/status', 200],
      ['/w/green/metrics', 403],
      ['/metrics', 403],
      ['/w/nowhere/', 404],
    ];
    for (const [where, expected] of cases) {
      const response = await player.context.request.get(`${origin}${where}`, { maxRedirects: 0 });
      assert.equal(response.status(), expected, `${proxy} ${where}`);
    }
    assert.deepEqual(player.errors, []);
    await player.context.close();
  }
});

const pages = [];

test('twelve pages opened at the lobby all play, and no world goes over its cap', async () => {
  for (let i = 0; i < 12; i++) pages.push(await openPage(`http://127.0.0.1:${ports.lobby}/`));
  await Promise.all(pages.map(async (player) => {
    await inWorld(player);
    await joinGame(player);
  }));
  const counts = await playersIn(pages);
  assert.ok([...counts.keys()].every((world) => NAMES.includes(world)), JSON.stringify([...counts]));
  assert.ok([...counts.values()].every((n) => n <= CAP), JSON.stringify([...counts]));
  assert.ok(mostPlayersSeen <= CAP, `a world held ${mostPlayersSeen} players`);
  for (const player of pages) {
    assert.match(player.sockets[0], /^ws:\/\/127\.0\.0\.1:\d+\/$/);
    assert.deepEqual(player.errors, []);
  }
});

test('a friend\'s link lands in the named world while it has room, and elsewhere with a notice when it has not', async () => {
  const counts = await playersIn(pages);
  const [hostWorld] = [...counts].find(([, n]) => n < CAP);
  let host;
  for (const player of pages) if ((await status(player.page)).world === hostWorld) host ??= player;
  const link = await host.page.$eval('#friend-link', (a) => a.href);
  assert.equal(link, `http://127.0.0.1:${ports.lobby}/?world=${hostWorld}`);

  const friends = [await openPage(link)];
  const friend = await inWorld(friends[0], `the friend plays in ${hostWorld}`, (s) => s.world === hostWorld);
  assert.equal(friend.worldNotice, '');
  assert.equal(await friends[0].page.textContent('#notice-world-name'), hostWorld);

  // Filled to its cap by players who came without a page.
  const port = worlds.get(hostWorld).port;
  const direct = [];
  for (;;) {
    const player = await directPlayer(port);
    direct.push(player);
    if (player.closed) break;
  }
  assert.equal(direct.at(-1).closed, 1013, 'a world at its cap closes with Try Again Later');
  await new Promise((r) => setTimeout(r, 2 * LOBBY_POLL_MS));
  friends.push(await openPage(link));
  const elsewhere = await inWorld(friends[1], 'the second friend plays elsewhere', (s) => s.world !== hostWorld);
  assert.notEqual(elsewhere.worldNotice, '');
  // On screen for a few seconds from the moment the page entered the world.
  const shown = (await statusSeen(friends[1])).filter((s) => s.world === elsewhere.world).map((s) => s.notice);
  assert.ok(shown.includes(elsewhere.worldNotice), JSON.stringify(shown));
  assert.ok(mostPlayersSeen <= CAP, `a world held ${mostPlayersSeen} players`);
  for (const { socket } of direct) socket.terminate();
  await closeAll(friends);
});

// After `from` in what the page showed: the first time it played in a world other than
// `left`, alive if it was alive when its link left that world. A player who died just
// before waits for a key in the next world, as after any death.
function playingElsewhere(seen, from, left) {
  const leaving = seen.findIndex((s, i) => i >= from && s.connection !== 'connected' && s.connection !== 'silent');
  if (leaving < 0) return null;
  const wasAlive = seen[leaving - 1]?.alive === 'true';
  const arrived = seen.slice(leaving).find((s) => s.connection === 'connected' && s.world && s.world !== left && (!wasAlive || s.alive === 'true'));
  return arrived && { ...arrived, wasAlive };
}

test('a world stopped with SIGTERM: its players play again in other worlds within seconds, by themselves', async () => {
  const counts = await playersIn(pages);
  const [stopped] = [...counts].sort((a, b) => b[1] - a[1])[0];
  const moving = [];
  for (const player of pages) if ((await status(player.page)).world === stopped) moving.push(player);
  // All at once, so that few die again before the stop.
  await Promise.all(moving.map(async (player) => (await status(player.page)).alive !== 'true' && joinGame(player)));
  const from = [];
  for (const player of moving) from.push((await seenCount(player)) - 1);

  const stoppedAt = Date.now();
  worlds.get(stopped).process.kill('SIGTERM');
  const arrivals = [];
  for (const [i, player] of moving.entries()) {
    arrivals.push(await waitFor('the player plays in another world, alive again if it was alive',
      async () => playingElsewhere(await statusSeen(player), from[i], stopped), PATIENCE_MS).catch(explained(player)));
  }
  const tookMs = Math.max(...arrivals.map((a) => a.at)) - stoppedAt;
  const alive = arrivals.filter((a) => a.wasAlive).length;
  console.log(`# ${moving.length} players (${alive} of them alive) playing in other worlds ${tookMs} ms after the stop`);
  assert.ok(alive > 0, 'no player was alive when its world stopped');
  // Seconds on an idle machine; the bound only tells a move from waiting out a back-off.
  assert.ok(tookMs <= 20000, `${tookMs} ms`);
  assert.ok(mostPlayersSeen <= CAP, `a world held ${mostPlayersSeen} players`);
  for (const player of pages) assert.deepEqual(player.errors, []);
  await closeAll(pages);
});

test('behind nginx and haproxy with TLS and no query string, every socket is wss:// on the proxy\'s port', async () => {
  // haproxy's sample routes only blue and green, and one of the two may have been stopped above:
  // its pages take their seats first, as nginx's may go to any world.
  const proxied = [];
  for (const [proxy, count] of [['haproxy', 2], ['nginx', 4]]) {
    const opened = [];
    for (let i = 0; i < count; i++) opened.push(await openPage(`https://127.0.0.1:${ports[proxy]}/`));
    await Promise.all(opened.map(async (player) => {
      const { world } = await inWorld(player);
      await joinGame(player);
      const port = ports[proxy];
      assert.ok(player.sockets.every((url) => url.startsWith(`wss://127.0.0.1:${port}/w/`)), JSON.stringify(player.sockets));
      assert.equal(player.sockets.at(-1), `wss://127.0.0.1:${port}/w/${world}/`);
      assert.equal(await player.page.$eval('#friend-link', (a) => a.href), `https://127.0.0.1:${port}/?world=${world}`);
      assert.deepEqual(player.errors, []);
    }));
    proxied.push(...opened);
  }
  await closeAll(proxied);
});
