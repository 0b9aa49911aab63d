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
import { startStandIn, welcome, snapshot, streamUpdates, worldUpdate, restartHint, newWorldNotice, wallDeath, wallDeathBy, steeringHint } from './standin.mjs';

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

test('touch: taps on the field steer, even right after a death; the button respawns once the death has shown', async () => {
  let alive = false;
  const standIn = await startStandIn((socket) => {
    // The restart hint to a living player, every step, as the server sends it.
    playing(1, () => [{ id: 1, x: 0, y: 0, alive }, { id: 2, x: 500, y: 0 }], { before: () => (alive ? [restartHint] : []) })(socket);
  });
  const { page, context, errors } = await openPage(standIn, { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  try {
    const s = await waitFor('the page is welcomed', async () => ((await status(page)).ownId === '1' ? status(page) : null));
    assert.equal(s.device, 'touch');
    assert.equal(await page.isVisible('#respawn'), false, 'joining is Play, beside the name');
    const socket = standIn.sockets[0];
    await page.touchscreen.tap(60, 700);
    await waitFor('the tap on the field steered', () => socket.received.length === 2);
    assert.deepEqual(socket.received, ['leftdown', 'leftup'], 'a tap on the field never respawns');
    await page.locator('#play').tap();
    await waitFor('Play asked to join', () => socket.received.includes('spacedown'));

    alive = true;
    await waitFor('the page warns that the others are far', async () => (await status(page)).notice === 'tooFar');
    assert.match(await page.textContent('#notice-text'), /turn back/);
    socket.received.length = 0;
    await page.touchscreen.tap(60, 700);
    await page.touchscreen.tap(330, 700);
    await waitFor('both taps steered', () => socket.received.length === 4);
    assert.deepEqual(socket.received, ['leftdown', 'leftup', 'rightdown', 'rightup']);

    // A death while a finger steers: more taps steer, the death stays.
    socket.received.length = 0;
    socket.send(wallDeath);
    alive = false;
    await waitFor('the death shows', async () => (await status(page)).notice === 'death');
    await page.touchscreen.tap(330, 700);
    assert.equal(await page.isVisible('#respawn'), false, 'no button at once');
    await waitFor('the button comes', () => page.isVisible('#respawn'));
    assert.equal(await page.textContent('#respawn'), 'Tap to play again');
    assert.ok(!socket.received.includes('spacedown'), `sent ${socket.received}`);
    await page.locator('#respawn').tap();
    await waitFor('the button asked to respawn', () => socket.received.includes('spacedown'));
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await standIn.close();
  }
});

test('desktop: a click respawns only when dead and not at once after a death; the help lets the arrows steer and keeps the focus', async () => {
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

    // The game goes on while the help is open: the arrows steer, space
    // works the help's controls, Tab stays inside it.
    await page.keyboard.press('?');
    assert.equal(await page.isVisible('#help'), true);
    assert.equal(await page.$eval('#help', (el) => el.scrollTop), 0);
    await page.keyboard.press('ArrowLeft');
    await waitFor('the arrow steered', () => socket.received.length === 6);
    for (let i = 0; i < 6; i++) await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.getElementById('help').contains(document.activeElement)), true, 'focus stays in the help');
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#help'), false);

    // A death closes the help; a click at once does not skip the death.
    await page.keyboard.press('?');
    socket.received.length = 0;
    socket.send(wallDeath);
    alive = false;
    await waitFor('the death shows', async () => (await status(page)).notice === 'death');
    assert.equal(await page.isVisible('#help'), false, 'the death is not hidden behind the help');
    await page.mouse.click(500, 500);
    await sleep(300);
    assert.deepEqual(socket.received, [], 'a click just after the death does not respawn');
    await sleep(500);
    await page.keyboard.press('Space');
    await waitFor('space asked to respawn', () => socket.received.includes('spacedown'));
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

    // On the screen but 500 away, to the right: the pointer points at the
    // player, just short of it, not at the edge beyond.
    other = { x: 500, y: 0 };
    await waitFor('the pointer turns right', async () => Math.abs(await page.$eval('#herd', (el) => Number(el.dataset.angle))) < 0.01);
    const near = await page.evaluate(() => {
      const x = Number(document.getElementById('herd').dataset.x);
      const k = Math.round((400 * Math.min(innerWidth, innerHeight) * devicePixelRatio) / 1100) / 400 / devicePixelRatio;
      return { x, player: innerWidth / 2 + 500 * k };
    });
    assert.ok(near.x < near.player - 20 && near.x > near.player - 60, `pointer before the player: ${JSON.stringify(near)}`);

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
  });
  const { page, context, errors } = await openPage(standIn);
  try {
    await waitFor('the first world is loaded', async () => (await status(page)).trails === '1');
    // The world ends once the page has it, however slowly it came up.
    const first = standIn.sockets[0];
    first.stop();
    first.send(newWorldNotice);
    first.close(1012, 'new world');
    await waitFor('the notice shows', async () => (await status(page)).notice === 'newWorld');
    assert.equal(await page.textContent('#notice-text'), 'A new world begins');
    // The live region says it once its gap since the last announcement allows.
    await waitFor('the news is announced', async () => /A new world begins/.test(await page.textContent('#announcer')), 2000);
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

test('a planned restart of a server of the text protocol: the page falls back to text again and puts the living player back into the game, even past a connection the stopping server still took', async () => {
  // Away for a while, then one connection taken and closed at once, as by
  // the server still stopping, then back.
  let down = false;
  const standIn = await startStandIn(
    (socket, n) => {
      if (n === 2) {
        socket.close(1012, 'restart');
        return;
      }
      playing(n, () => [{ id: n, x: 0, y: 0 }])(socket);
      socket.send('({roundTrip:42})');
    },
    { accepting: () => !down },
  );
  const { page, context, errors } = await openPage(standIn);
  try {
    await waitFor('the round trip shows', async () => (await page.textContent('#meter')) === '42 ms');
    await page.evaluate(() => {
      globalThis.pill = [];
      new MutationObserver(() => globalThis.pill.push([document.getElementById('connection').dataset.state, document.getElementById('connection-text').textContent])).observe(
        document.getElementById('connection'),
        { attributes: true, subtree: true, childList: true, characterData: true },
      );
    });
    down = true;
    standIn.sockets[0].close(1012, 'restart');
    await waitFor('the pill says so', async () => (await page.textContent('#connection-text')) === 'Restarting…');
    assert.equal(await page.isVisible('#meter'), false, 'no round trip from before while the link is down');
    await sleep(1500);
    down = false;
    await waitFor('the page is back, as a new player', async () => (await status(page)).ownId === '3', 10000);
    const pill = await page.evaluate(() => globalThis.pill);
    assert.ok(pill.every(([state, text]) => state !== 'lost' && text !== 'Connection lost'), `the pill all along: ${JSON.stringify(pill)}`);
    await waitFor('the page asks to join within 3 s', () => standIn.sockets[2].received.includes('spacedown'), 3000);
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

// The layouts players use: a desktop window, a phone upright and on its
// side, and a desktop window at 200 % and 400 % zoom (a half or a quarter as
// many CSS pixels, each drawn two or four times over).
const LAYOUTS = [
  { name: 'desktop 1280×800', viewport: { width: 1280, height: 800 } },
  { name: 'phone 390×844', viewport: { width: 390, height: 844 }, touch: true },
  { name: 'phone 844×390', viewport: { width: 844, height: 390 }, touch: true },
  { name: 'desktop at 200 %', viewport: { width: 640, height: 400 }, zoom: 2 },
  { name: 'desktop at 400 %', viewport: { width: 320, height: 200 }, zoom: 4 },
];

const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// The page's rectangles: what the HUD puts up (scoreboard, map, help
// button, connection pill, round trip, kill feed, help panel) and what it
// must never cover (the herd pointer, the notice with the name field on the
// first screen, the own head at the centre).
const rectangles = (page) =>
  page.evaluate(() => {
    const rect = (id) => {
      const el = document.getElementById(id);
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden' ? { id, left: r.left, top: r.top, right: r.right, bottom: r.bottom } : null;
    };
    const [cx, cy] = [innerWidth / 2, innerHeight / 2];
    return {
      screen: { left: 0, top: 0, right: innerWidth, bottom: innerHeight },
      hud: ['board', 'minimap', 'help-button', 'connection', 'meter', 'feed', 'help'].map(rect).filter(Boolean),
      kept: [rect('herd'), rect('notice'), { id: 'own head', left: cx - 16, top: cy - 16, right: cx + 16, bottom: cy + 16 }].filter(Boolean),
    };
  });

function assertNothingCovered({ screen, hud, kept }, where) {
  for (const k of kept) {
    assert.ok(k.left >= screen.left && k.top >= screen.top && k.right <= screen.right && k.bottom <= screen.bottom, `${where}: ${k.id} is off the screen: ${JSON.stringify(k)}`);
    for (const h of hud) assert.ok(!overlap(k, h), `${where}: ${h.id} ${JSON.stringify(h)} covers ${k.id} ${JSON.stringify(k)}`);
    for (const other of kept) if (other !== k) assert.ok(!overlap(k, other), `${where}: ${k.id} ${JSON.stringify(k)} covers ${other.id} ${JSON.stringify(other)}`);
  }
}

test('no HUD element covers the herd warning, the herd pointer, the own head or the death screen, on every layout', async () => {
  // Forty-nine dead players with high scores fill the scoreboard; the only
  // other living one stands 600 away (the server warns) in direction `toward`.
  let toward = 0;
  let alive = true;
  const crowd = Array.from({ length: 49 }, (_, i) => ({ id: i + 2, x: 2000 + i, y: 2000, alive: false, score: 90 - i }));
  const standIn = await startStandIn((socket) => {
    playing(1, () => [{ id: 1, x: 0, y: 0, alive, score: 3 }, { id: 2, x: 600 * Math.cos(toward), y: 600 * Math.sin(toward), score: 90 }, ...crowd.slice(1)], {
      before: () => (alive ? [restartHint] : []),
    })(socket);
    socket.send('({roundTrip:42})');
  });
  try {
    for (const { name, viewport, touch = false, zoom = 1 } of LAYOUTS) {
      alive = true;
      const { page, context, errors } = await openPage(standIn, { viewport, hasTouch: touch, isMobile: touch, deviceScaleFactor: zoom });
      try {
        await waitFor(`${name}: the warning shows`, async () => (await status(page)).notice === 'tooFar');
        // Toward each corner, where the HUD sits, and each side.
        for (let eighth = 0; eighth < 8; eighth++) {
          toward = (eighth * Math.PI) / 4 + 0.3;
          const expected = Math.atan2(Math.sin(toward), Math.cos(toward));
          await waitFor(`${name}: the pointer turns`, async () => Math.abs((await page.$eval('#herd', (el) => Number(el.dataset.angle))) - expected) < 0.05);
          await sleep(100); // the pointer settles where the HUD lets it
          assertNothingCovered(await rectangles(page), `${name}, pointer at ${eighth}/8`);
        }
        // The help opens at its beginning, however little room there is.
        await page.keyboard.press('?');
        const help = await page.evaluate(() => ({ scrollTop: document.getElementById('help').scrollTop, titleTop: document.getElementById('help-title').getBoundingClientRect().top }));
        assert.ok(help.scrollTop === 0 && help.titleTop >= 0, `${name}: the help opens at ${JSON.stringify(help)}`);
        await page.keyboard.press('Escape');
        // The death screen at its longest: a life cut short just after a
        // respawn is explained; and the button on a touch screen.
        standIn.sockets.at(-1).send(steeringHint);
        standIn.sockets.at(-1).send(wallDeath);
        alive = false;
        await waitFor(`${name}: the death shows`, async () => (await status(page)).notice === 'death');
        if (touch) await waitFor(`${name}: the button shows`, () => page.isVisible('#respawn'));
        assert.match(await page.textContent('#notice-note'), /A new life starts near the others/);
        const death = await rectangles(page);
        // While dead the camera leaves the own head: only the notice counts.
        assertNothingCovered({ ...death, kept: death.kept.filter((k) => k.id === 'notice') }, `${name}, death screen`);
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    }
  } finally {
    await standIn.close();
  }
});

// The names drawn on the field, from the status: [{ id, left, top, right, bottom }].
const labelsOf = (s) =>
  s.labels
    .split(' ')
    .filter(Boolean)
    .map((l) => {
      const [id, left, top, right, bottom] = l.split(',').map(Number);
      return { id: `name of ${id}`, left, top, right, bottom };
    });

function labelProblems(rects, labels) {
  const hud = [...rects.hud, ...rects.kept.filter((k) => k.id !== 'own head')];
  const problems = [];
  for (const label of labels) {
    for (const h of hud) if (overlap(label, h)) problems.push(`${label.id} ${JSON.stringify(label)} runs under ${h.id} ${JSON.stringify(h)}`);
    for (const other of labels) if (other !== label && overlap(label, other)) problems.push(`${label.id} runs into ${other.id}`);
  }
  return problems;
}

// The names are placed by the HUD of the frame before: a notice that has
// just come up is cleared a frame later, so the check allows a few frames.
async function assertLabelsClear(page, where) {
  let problems = [];
  for (let i = 0; i < 10; i++) {
    problems = labelProblems(await rectangles(page), labelsOf(await status(page)));
    if (problems.length === 0) return;
    await sleep(50);
  }
  assert.fail(`${where}: ${problems.join('; ')}`);
}

test('the first screen with the name beside Play and the help beside it; in play the kill feed, the help panel and the names on the field keep clear of the head, the notices and each other, on every layout', async () => {
  // A crowd of named players around the own head, so close that their
  // names would run into each other and under the notices; the first six
  // die one after another, for the kill feed.
  const NAMES = ['Bartholomew', 'Kim', 'Otto', 'Maximiliane K.', 'Ada', 'Blixa', 'Jo', 'Wilhelmina', 'Sam', 'Li', 'Rosalind', 'Ed'];
  let ownAlive = false;
  // The deaths count from the own player's joining, however slowly the test gets there.
  const crowd = (sinceJoin) =>
    Array.from({ length: 24 }, (_, i) => {
      const angle = (i * 2 * Math.PI) / 24;
      const r = 60 + (i % 4) * 70;
      return { id: i + 2, x: r * Math.cos(angle), y: r * Math.sin(angle), alive: i >= 6 || sinceJoin < 10 + 30 * i, score: 30 - i, name: NAMES[i % NAMES.length] };
    });
  const standIn = await startStandIn((socket) => {
    let joinedAt = null;
    const state = (step) => {
      if (ownAlive) joinedAt ??= step;
      return [{ id: 1, x: 0, y: 0, alive: ownAlive, score: 3 }, ...crowd(joinedAt === null ? -Infinity : step - joinedAt)];
    };
    playing(1, state, { before: () => (ownAlive ? [restartHint] : []) })(socket);
  });
  try {
    for (const { name, viewport, touch = false, zoom = 1 } of LAYOUTS) {
      ownAlive = false;
      const context = await browser.newContext({ viewport, hasTouch: touch, isMobile: touch, deviceScaleFactor: zoom });
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      try {
        // A first visit: the help beside the first screen, neither covering the other.
        await page.goto(standIn.pageUrl());
        await waitFor(`${name}: the first screen`, async () => (await status(page)).notice === 'start');
        assert.ok((await page.isVisible('#help')) && (await page.isVisible('#nickname')) && (await page.isVisible('#play')), `${name}: the help, the name and Play`);
        const first = await rectangles(page);
        // No head yet to keep clear of.
        assertNothingCovered({ ...first, kept: first.kept.filter((k) => k.id !== 'own head') }, `${name}, first screen with the help`);
        await page.locator('#help-close').click();
        await page.locator('#play').click();
        await waitFor(`${name}: Play joins`, () => standIn.sockets.at(-1).received.includes('spacedown'));
        ownAlive = true;

        await waitFor(`${name}: the warning shows`, async () => (await status(page)).notice === 'tooFar');
        await waitFor(`${name}: the kill feed shows`, async () => (await page.$$('#feed li')).length >= 2, 10000);
        await sleep(100);
        const s = await status(page);
        assertNothingCovered(await rectangles(page), `${name}, warned, with the kill feed`);
        const shown = labelsOf(s);
        assert.ok(shown.length >= 2 && shown.length < 24, `${name}: some names, not all: ${s.labels}`);
        await assertLabelsClear(page, `${name}, warned`);

        await page.keyboard.press('?');
        await sleep(100);
        assertNothingCovered(await rectangles(page), `${name}, the help open in play`);
        await assertLabelsClear(page, `${name}, the help open`);
        await page.keyboard.press('Escape');

        standIn.sockets.at(-1).send(wallDeathBy(2));
        ownAlive = false;
        await waitFor(`${name}: the death shows`, async () => (await status(page)).notice === 'death');
        await assertLabelsClear(page, `${name}, death screen`);
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    }
  } finally {
    await standIn.close();
  }
});

test('a busy game: the live region speaks at most once a second, "Ready?" only before the first life, no debug line', async () => {
  // The own player scores every few steps, dies and comes back every two
  // seconds (the steering hint coming, as from the server, one step before
  // the update that shows it alive), and is warned now and then.
  let step = 0;
  const standIn = await startStandIn((socket) => {
    socket.send(welcome(1));
    socket.send(snapshot());
    const timer = setInterval(() => {
      if (socket.readyState !== socket.OPEN) return;
      step++;
      const phase = step % 70;
      if (phase === 0) socket.send(steeringHint);
      if (phase === 60) socket.send(wallDeath);
      if (phase > 20 && phase < 30) socket.send(restartHint);
      const alive = step > 1 && phase > 0 && phase < 60;
      socket.send(worldUpdate([{ id: 1, x: 0, y: 0, alive, score: Math.floor(step / 4) }, { id: 2, x: 300, y: 0 }]));
    }, 29);
    socket.on('close', () => clearInterval(timer));
  });
  const { page, context, errors } = await openPage(standIn);
  try {
    await page.evaluate(() => {
      globalThis.spoken = [];
      globalThis.kinds = [];
      new MutationObserver(() => {
        const text = document.getElementById('announcer').textContent;
        if (text) globalThis.spoken.push([performance.now(), text]);
      }).observe(document.getElementById('announcer'), { childList: true, characterData: true, subtree: true });
      new MutationObserver(() => globalThis.kinds.push(document.getElementById('notice').dataset.kind)).observe(document.getElementById('notice'), { attributes: true });
    });
    const start = step;
    await sleep(8000);
    const { spoken, kinds } = await page.evaluate(() => ({ spoken: globalThis.spoken, kinds: globalThis.kinds }));
    assert.ok(step - start > 150, 'the game went on');
    assert.ok(spoken.length >= 3 && spoken.length <= 9, `${spoken.length} announcements in 8 s: ${JSON.stringify(spoken)}`);
    for (let i = 1; i < spoken.length; i++) assert.ok(spoken[i][0] - spoken[i - 1][0] >= 990, JSON.stringify(spoken));
    assert.ok(spoken.filter(([, text]) => text.startsWith('Score')).length <= 1, JSON.stringify(spoken));
    assert.ok(spoken.some(([, text]) => text.startsWith('You hit a trail')), JSON.stringify(spoken));
    // "Ready?" may still be up when the watching begins, never once the first life has begun.
    const firstLife = kinds.findIndex((kind) => kind !== 'start');
    assert.ok(firstLife >= 0 && !kinds.slice(firstLife).includes('start'), `notices: ${kinds}`);
    assert.equal(await page.textContent('#status'), '');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await standIn.close();
  }
});

test('names as text, the round trip, the frame rate and sound toggles, the name beside Play kept; after a death the camera follows the killer, then the leader', async () => {
  let killerAlive = true;
  let ownAlive = false;
  const standIn = await startStandIn((socket) => {
    playing(1, () => [
      { id: 1, x: 0, y: 0, alive: ownAlive, score: 1 },
      { id: 2, x: 100, y: 0, alive: killerAlive, score: 2, name: '<b>Bo</b>' },
      { id: 3, x: -100, y: 0, score: 7, name: 'Lead' },
    ])(socket);
    socket.send('({roundTrip:37.4})');
  });
  const { page, context, errors } = await openPage(standIn);
  try {
    await waitFor('the names show', async () => (await page.textContent('#scoreboard')).includes('<b>Bo</b>'));
    assert.equal(await page.$$eval('#scoreboard b', (b) => b.length), 0, 'a name is text, never markup');
    assert.equal(await page.textContent('#meter'), '37 ms');

    // The name on the first screen: space and the arrows type into it; Play
    // keeps it and joins.
    await page.fill('#nickname', '  Ada\u0007 Lovelace of Many');
    await page.locator('#nickname').press('Space');
    await page.locator('#nickname').press('ArrowLeft');
    await page.locator('#nickname').press('End');
    await page.locator('#nickname').pressSequentially('Names ');
    await page.locator('#play').click();
    await waitFor('Play asked to join', () => standIn.sockets[0].received.includes('spacedown'));
    assert.deepEqual(standIn.sockets[0].received, ['spacedown'], 'typing neither joined nor steered');
    assert.equal(await page.inputValue('#nickname'), 'Ada Lovelace of', 'cut at 16 characters');
    ownAlive = true;
    await waitFor('the first screen goes', () => page.isHidden('#join'));
    await page.keyboard.press('?');
    await page.locator('#sound').check();
    await page.locator('#show-fps').check();
    await page.locator('#help-close').click();
    assert.deepEqual(
      await page.evaluate(() => [localStorage.getItem('grellow.nickname'), localStorage.getItem('grellow.sound'), localStorage.getItem('grellow.showFps')]),
      ['Ada Lovelace of', 'on', 'yes'],
    );
    await waitFor('the frame rate shows', async () => /^37 ms · \d+ fps$/.test(await page.textContent('#meter')));

    // When the death shows and when the camera leaves the crash, timed in
    // the page, however slowly the test looks.
    await page.evaluate(() => {
      const el = document.getElementById('status');
      globalThis.seen = {};
      new MutationObserver(() => {
        if (el.dataset.notice === 'death') globalThis.seen.death ??= performance.now();
        if (el.dataset.follow !== '1') globalThis.seen.moved ??= performance.now();
      }).observe(el, { attributes: true });
    });
    standIn.sockets[0].send(wallDeathBy(2));
    ownAlive = false;
    await waitFor('the death names the killer', async () => (await page.textContent('#notice-text')) === 'You hit <b>Bo</b>’s trail');
    await waitFor('the camera follows the killer', async () => (await status(page)).follow === '2');
    const seen = await page.evaluate(() => globalThis.seen);
    assert.ok(seen.moved - seen.death > 1000, `the crash first: ${JSON.stringify(seen)}`);
    assert.equal(await page.textContent('#notice-watch'), 'Watching <b>Bo</b>, whose trail you hit · ← → to switch');
    assert.equal(await page.textContent('#feed'), 'You hit <b>Bo</b>’s trail', 'the kill feed');
    await page.keyboard.press('ArrowRight');
    await waitFor('→ shows the leader', async () => (await status(page)).follow === '3');
    assert.equal(await page.textContent('#notice-watch'), 'Watching Lead, the leader · ← → to switch');
    await page.keyboard.press('ArrowLeft');
    await waitFor('← goes back to the killer', async () => (await status(page)).follow === '2');
    killerAlive = false;
    await waitFor('then the leader', async () => (await status(page)).follow === '3');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await standIn.close();
  }
});

test('a dark trail drawn live looks as it does drawn whole: no light beads at its joints', async () => {
  // A pure blue trail (outlined, as too dark for the field) below the own
  // head: grown one point per update on one page, whole in the snapshot of
  // the other.
  const points = Array.from({ length: 40 }, (_, i) => `[${(-60 + i * 3.77).toFixed(2)},${(60 + 10 * Math.sin(i / 6)).toFixed(2)}]`);
  const own = [{ id: 1, x: 0, y: -30 }];
  const live = await startStandIn((socket) => {
    socket.send(welcome(1));
    socket.send(snapshot());
    let i = 0;
    const timer = setInterval(() => {
      if (socket.readyState !== socket.OPEN) return clearInterval(timer);
      const fragment = i === 0 ? `{id:5,color:'#0000ff',blockX:0,blockY:0,p:[${points[0]}]}` : i < points.length ? `{id:5,blockX:0,blockY:0,p:[${points[i]}]}` : null;
      socket.send(worldUpdate(own, fragment ? [fragment] : []));
      i++;
    }, 29);
  });
  const wholeSnapshot = await startStandIn((socket) => {
    socket.send(welcome(1));
    socket.send(snapshot([`{id:5,color:'#0000ff',blockX:0,blockY:0,p:[${points.join(',')}]}`]));
    socket.stop = streamUpdates(socket, () => own);
    socket.on('close', () => socket.stop());
  });
  // Light pixels in the lower half of the field, where only the trail is.
  const lightPixels = (page) =>
    page.evaluate(() => {
      const canvas = document.getElementById('game');
      const { data } = canvas.getContext('2d').getImageData(0, canvas.height / 2 + 40, canvas.width, canvas.height / 2 - 40);
      let light = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] > 150 && data[i + 1] > 150 && data[i + 2] > 150) light++;
      return light;
    });
  const counts = [];
  for (const standIn of [live, wholeSnapshot]) {
    // Drawn large enough for the outline to be pixels wide.
    const { page, context, errors } = await openPage(standIn, { viewport: { width: 400, height: 300 }, deviceScaleFactor: 10 });
    try {
      await waitFor('the trail is drawn', async () => (await status(page)).trailPoints === String(points.length));
      await sleep(200);
      counts.push(await lightPixels(page));
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
      await standIn.close();
    }
  }
  const [drawnLive, drawnWhole] = counts;
  assert.ok(drawnWhole > 0, 'the outline shows');
  // Beads at every joint add about a tenth.
  assert.ok(drawnLive <= drawnWhole * 1.06, `light pixels: ${drawnLive} drawn live, ${drawnWhole} drawn whole`);
});
