// The page in Chromium against a scripted stand-in server (standin.mjs), for
// what a real server does not do on cue: a restart hint on demand, fifty
// players, a link that goes quiet, a new world. Needs no game server and no
// fixed port.
//
//   npm ci --prefix tests/browser && node tests/browser/scripted.mjs

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { sleep, waitFor } from './wait.mjs';
import { launchChromium } from './chromium.mjs';
import { startStandIn, welcome, snapshot, streamUpdates, restartHint, newWorldNotice } from './standin.mjs';

let browser;

before(async () => {
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
});


const status = (page) => page.$eval('#status', (el) => ({ ...el.dataset }));

// A page on the stand-in, its help overlay (shown on a first visit) closed.
async function openPage(standIn, contextOptions = {}) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 }, ...contextOptions });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(standIn.pageUrl());
  await page.locator('#help-close').click();
  await waitFor('the help is closed', () => page.$eval('#help', (el) => el.hidden));
  return { page, context, errors };
}

// Plays one connection: a welcome, an empty snapshot, then updates from
// `players(step)` until the socket closes.
const playing = (id, players, options) => (socket) => {
  socket.send(welcome(id));
  socket.send(snapshot());
  socket.stop = streamUpdates(socket, players, options);
};

test('touch: a tap steers while the restart hint shows and respawns only when dead', async () => {
  let alive = false;
  const standIn = await startStandIn((socket) => {
    playing(1, () => [{ id: 1, x: 0, y: 0, alive }, { id: 2, x: 500, y: 0 }])(socket);
    // The restart hint to a living player, every step, as the server sends it.
    const hint = setInterval(() => alive && socket.readyState === socket.OPEN && socket.send(restartHint), 29);
    socket.on('close', () => clearInterval(hint));
  });
  const { page, context, errors } = await openPage(standIn, { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  try {
    const s = await waitFor('the page is welcomed', async () => ((await status(page)).ownId === '1' ? status(page) : null));
    assert.equal(s.device, 'touch');
    assert.equal(await page.textContent('#notice-prompt'), 'Tap to join');

    const socket = standIn.sockets[0];
    await page.touchscreen.tap(200, 600);
    await waitFor('the tap asked to respawn', () => socket.received.includes('spacedown'));

    alive = true;
    await waitFor('the page warns that the others are far', async () => (await status(page)).notice === 'tooFar');
    assert.match(await page.textContent('#notice-text'), /turn back/);
    socket.received.length = 0;
    await page.touchscreen.tap(60, 600);
    await page.touchscreen.tap(330, 600);
    await waitFor('both taps steered', () => socket.received.length === 4);
    assert.deepEqual(socket.received, ['leftdown', 'leftup', 'rightdown', 'rightup']);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await standIn.close();
  }
});

test('desktop: a click respawns only when dead, A and D steer, "?" brings the help back', async () => {
  let alive = false;
  const standIn = await startStandIn(playing(1, () => [{ id: 1, x: 0, y: 0, alive }]));
  const { page, context, errors } = await openPage(standIn);
  try {
    await waitFor('the page is welcomed', async () => (await status(page)).ownId === '1');
    assert.equal(await page.textContent('#notice-prompt'), 'Press space or click to join');
    const socket = standIn.sockets[0];
    await page.mouse.click(500, 500);
    await waitFor('the click asked to respawn', () => socket.received.includes('spacedown'));
    alive = true;
    await waitFor('the player is alive', async () => (await status(page)).alive === 'true');
    socket.received.length = 0;
    await page.mouse.click(500, 500);
    await page.keyboard.press('KeyA');
    await page.keyboard.press('KeyD');
    await waitFor('the keys steered', () => socket.received.length === 4);
    assert.deepEqual(socket.received, ['leftdown', 'leftup', 'rightdown', 'rightup']);

    await page.keyboard.press('?');
    assert.equal(await page.isVisible('#help'), true);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#help'), false);
    await sleep(300); // anything sent by mistake has arrived by now
    assert.deepEqual(socket.received, ['leftdown', 'leftup', 'rightdown', 'rightup'], 'keys do not steer while the help is open');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await standIn.close();
  }
});

test('the herd pointer points at the nearest living player, with its distance', async () => {
  let other = { x: 450, y: -600 };
  const standIn = await startStandIn(
    playing(1, () => [
      { id: 1, x: 0, y: 0 },
      { id: 2, ...other },
      { id: 3, x: 50, y: 0, alive: false },
      { id: 4, x: -900, y: 900 },
    ]),
  );
  const { page, context, errors } = await openPage(standIn);
  try {
    const s = await waitFor('the pointer shows', async () => ((await status(page)).herdShown === 'true' ? status(page) : null));
    assert.equal(s.herdId, '2');
    assert.equal(s.herdDistance, '750.0');
    const pointer = await page.$eval('#herd', (el) => ({ x: Number(el.dataset.x), y: Number(el.dataset.y), band: el.dataset.band, text: el.textContent.trim() }));
    // From the centre of the 1000 × 700 window, along (450, -600), to the
    // top edge less the pointer's inset.
    const angle = Math.atan2(pointer.y - 350, pointer.x - 500);
    assert.ok(Math.abs(angle - Math.atan2(-600, 450)) < 0.01, `pointer at ${JSON.stringify(pointer)}`);
    assert.ok(pointer.y < 60, `pointer at the top edge: ${JSON.stringify(pointer)}`);
    assert.equal(pointer.band, 'far');
    assert.equal(pointer.text, '750');

    other = { x: 100, y: 50 };
    await waitFor('the pointer hides once the player is on screen', async () => (await status(page)).herdShown === 'false');
    assert.equal(await page.$eval('#herd', (el) => el.hidden), true);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await standIn.close();
  }
});

test('the scoreboard shows the best ten and the own rank with fifty players, on a phone too', async () => {
  // Player n scores 100 - n; the own player, 37, is 37th.
  const fifty = Array.from({ length: 50 }, (_, i) => ({ id: i + 1, x: (i % 10) * 30, y: Math.floor(i / 10) * 30, score: 99 - i }));
  const standIn = await startStandIn(playing(37, () => fifty));
  for (const viewport of [{ width: 1000, height: 700 }, { width: 390, height: 844 }]) {
    const { page, context, errors } = await openPage(standIn, { viewport });
    try {
      await waitFor('fifty players are listed', async () => (await status(page)).players.split(' ').length === 50);
      const rows = await page.$$eval('#scoreboard li', (items) =>
        items.map((li) => ({ id: li.dataset.playerId, rank: li.dataset.rank, own: li.classList.contains('own'), apart: li.classList.contains('apart'), bottom: li.getBoundingClientRect().bottom })),
      );
      assert.deepEqual(rows.map((r) => r.rank), ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '37']);
      assert.deepEqual(rows.at(-1), { ...rows.at(-1), id: '37', own: true, apart: true });
      assert.ok(rows.at(-1).bottom < viewport.height, `the own row is in sight at ${JSON.stringify(viewport)}`);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  }
  await standIn.close();
});

test('a quiet link shows, then the page reconnects and sends the keys still held', async () => {
  const standIn = await startStandIn((socket, n) => {
    playing(n, () => [{ id: n, x: 0, y: 0 }, { id: 99, x: 100, y: 0 }])(socket);
    // The first server goes quiet after a second, its socket left open.
    if (n === 1) setTimeout(() => socket.stop(), 1000);
  });
  const { page, context, errors } = await openPage(standIn);
  try {
    await waitFor('the page is playing', async () => (await status(page)).ownId === '1');
    await page.keyboard.down('ArrowLeft');
    await waitFor('the key went out', () => standIn.sockets[0].received.includes('leftdown'));
    await waitFor('the quiet shows', async () => (await status(page)).connection === 'silent', 5000);
    assert.equal(await page.textContent('#connection-text'), 'No updates from the server…');
    assert.ok(await page.isVisible('#connection'));
    await waitFor('the page reconnects', () => standIn.sockets.length === 2, 8000);
    await waitFor('the new player is welcomed', async () => (await status(page)).ownId === '2');
    await waitFor('the held key is sent again', () => standIn.sockets[1].received.includes('leftdown'));
    await page.keyboard.up('ArrowLeft');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await standIn.close();
  }
});

test('a new world: the page shows it, clears its world, reconnects and joins the new one', async () => {
  const standIn = await startStandIn((socket, n) => {
    socket.send(welcome(n));
    socket.send(snapshot(n === 1 ? ["{id:1,color:'#ff0000',blockX:0,blockY:0,p:[[10,10],[20,10]]}"] : []));
    socket.stop = streamUpdates(socket, () => [{ id: n, x: 0, y: 0 }]);
    if (n === 1) {
      setTimeout(() => {
        socket.stop();
        socket.send(newWorldNotice);
        socket.close(1012, 'new world');
      }, 1000);
    }
  });
  const { page, context, errors } = await openPage(standIn);
  try {
    await waitFor('the first world is loaded', async () => (await status(page)).trails === '1');
    await waitFor('the notice shows', async () => (await status(page)).notice === 'newWorld');
    assert.equal(await page.textContent('#notice-text'), 'A new world begins');
    assert.match(await page.textContent('#announcer'), /A new world begins/);
    await waitFor('the page is back, as a new player', async () => (await status(page)).ownId === '2');
    const s = await status(page);
    assert.equal(s.trails, '0', 'the old world is gone');
    // The player was in the game, so it joins the new world by itself.
    await waitFor('the page asks to join', () => standIn.sockets[1].received.includes('spacedown'));
    const updates = Number(s.updates);
    await waitFor('the new world plays on', async () => Number((await status(page)).updates) > updates + 10);
    assert.equal(standIn.sockets.length, 2);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await standIn.close();
  }
});

test('a server that accepts and closes at once is retried less and less often', async () => {
  const opened = [];
  const standIn = await startStandIn((socket) => {
    opened.push(Date.now());
    socket.close();
  });
  const { page, context } = await openPage(standIn);
  try {
    await waitFor('three tries', () => opened.length >= 3, 10000);
    const [first, second] = [opened[1] - opened[0], opened[2] - opened[1]];
    // Waits of a random half to whole of 1 s, then of 2 s (a slow machine
    // only makes them longer).
    assert.ok(first >= 400 && second >= 900, `waits ${first} and ${second} ms`);
    assert.equal((await status(page)).connection, 'lost');
    assert.match(await page.textContent('#connection-text'), /Connection lost: retrying in \d+ s/);
  } finally {
    await context.close();
    await standIn.close();
  }
});
