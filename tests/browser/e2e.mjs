// End-to-end: two Chromium pages play on a running server. Everything is
// checked through what the pages show, mostly the data attributes of their
// #status element. The server must already be running; its page URL comes
// from GRELLOW_URL (default http://127.0.0.1:10001/).
//
//   npm ci --prefix tests/browser && node tests/browser/e2e.mjs

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium, CHROMIUM, LAUNCH_ARGS, launchChromium } from './chromium.mjs';

const SERVER_URL = process.env.GRELLOW_URL || 'http://127.0.0.1:10001/';
const ARTIFACTS = path.join(path.dirname(new URL(import.meta.url).pathname), 'artifacts');

let context;
let userDataDir;

before(async () => {
  userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'grellow-e2e-'));
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1000, height: 700 },
    args: LAUNCH_ARGS,
  });
});

after(async () => {
  await context?.close();
  fs.rmSync(userDataDir, { recursive: true, force: true });
});

const status = (page) => page.$eval('#status', (el) => ({ ...el.dataset }));

// Polls the page's status until `check` returns a truthy value and returns
// that value; on time-out fails with the last status seen.
async function waitForStatus(page, what, check, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await status(page);
    const result = check(last);
    if (result) return result;
    if (Date.now() > deadline) assert.fail(`timed out waiting until ${what}; status: ${JSON.stringify(last)}`);
    await sleep(50);
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The direction of the own head's recent movement, in radians.
async function heading(page) {
  const a = await status(page);
  await sleep(150);
  const b = await status(page);
  return Math.atan2(b.ownY - a.ownY, b.ownX - a.ownX);
}

const normalizedAngle = (a) => Math.atan2(Math.sin(a), Math.cos(a));

const trailEntries = (summary) =>
  new Map(
    (summary || '')
      .split(' ')
      .filter(Boolean)
      .map((entry) => entry.split(':').map(Number)),
  );

async function openPlayer() {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(SERVER_URL);
  // The help overlay greets a first visit; both pages share one profile.
  if (await page.isVisible('#help')) await page.click('#help-close');
  const s = await waitForStatus(page, 'the page is connected and welcomed', (s) => s.connection === 'connected' && s.ownId !== '' && s);
  return { page, errors, id: s.ownId };
}

test('two pages see one player spawn, move, draw a trail and leave', async () => {
  const a = await openPlayer();
  const b = await openPlayer();
  assert.notEqual(a.id, b.id);
  for (const { page, id } of [a, b]) {
    await waitForStatus(page, 'both players are listed', (s) => s.players.split(' ').includes(a.id) && s.players.split(' ').includes(b.id));
    assert.equal(await page.$eval('#scoreboard li.own', (li) => li.dataset.playerId), id);
  }

  // A new player waits, dead, until it presses space.
  assert.equal((await status(a.page)).alive, 'false');
  assert.equal((await status(a.page)).notice, 'start');
  assert.equal(await a.page.textContent('#notice-prompt'), 'Press space or click to join');
  await a.page.keyboard.press('Space');
  await waitForStatus(a.page, 'player A is alive', (s) => s.alive === 'true');

  const start = await status(a.page);
  await waitForStatus(a.page, 'player A has moved', (s) => Math.hypot(s.ownX - start.ownX, s.ownY - start.ownY) > 20);

  // Screen y grows downwards, so turning left is turning counter-clockwise:
  // the heading angle shrinks.
  const before = await heading(a.page);
  await a.page.keyboard.down('ArrowLeft');
  await sleep(400);
  await a.page.keyboard.up('ArrowLeft');
  const turned = normalizedAngle((await heading(a.page)) - before);
  assert.ok(turned < -0.3 && turned > -Math.PI, `holding left turned the head by ${turned} rad`);
  await waitForStatus(a.page, 'player A draws more trail points', (s) => Number(s.trailPoints) > Number(start.trailPoints) + 5);

  // The trail A's head is drawing shows up on B with the same id and at least
  // as many points; twice, as A's trail grows or A starts the next one.
  let drawing = '';
  for (let round = 0; round < 2; round++) {
    drawing = await waitForStatus(a.page, 'player A draws a trail', (s) => s.ownTrail !== drawing && s.ownTrail);
    const [trailId, count] = drawing.split(':').map(Number);
    await waitForStatus(b.page, `page B draws trail ${drawing}`, (s) => trailEntries(s.recentTrails).get(trailId) >= count);
  }
  const onB = await status(b.page);
  assert.ok(onB.players.split(' ').includes(a.id));

  fs.mkdirSync(ARTIFACTS, { recursive: true });
  await a.page.screenshot({ path: path.join(ARTIFACTS, 'player-a.png') });
  await b.page.screenshot({ path: path.join(ARTIFACTS, 'player-b.png') });

  const trailsBefore = Number((await status(b.page)).trails);
  await a.page.close();
  const afterLeave = await waitForStatus(b.page, 'player A is gone from page B', (s) => !s.players.split(' ').includes(a.id) && s);
  assert.equal(await b.page.$(`#scoreboard li[data-player-id="${a.id}"]`), null);
  assert.ok(Number(afterLeave.trails) >= trailsBefore, 'the trails of a player who left stay in the world');

  // Every server message parsed, and neither page threw.
  assert.equal(afterLeave.dropped, '0');
  assert.equal(start.dropped, '0');
  assert.deepEqual([...a.errors, ...b.errors], []);
  // The last player to leave takes the world with it, so the next test starts in an empty one
  // where no trail but its own player's lies.
  await b.page.close();
});

test('a phone player joins with the button, circles into its own trail, watches the death screen and plays again', async () => {
  const browser = await launchChromium();
  const phone = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  const page = await phone.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const touch = await phone.newCDPSession(page);
  const finger = (type, x, y) => touch.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y }] });
  try {
    await page.goto(SERVER_URL);
    await page.locator('#help-close').tap();
    await waitForStatus(page, 'the page is welcomed', (s) => s.connection === 'connected' && s.ownId !== '');
    await page.locator('#play').tap();
    await waitForStatus(page, 'the player is alive', (s) => s.alive === 'true');

    // Holding the left half turns in a circle until the head meets its own
    // trail; the shade shows the half held.
    await finger('touchStart', 60, 700);
    assert.equal(await page.$eval('#touch-left', (el) => el.dataset.held), 'true');
    await waitForStatus(page, 'the player dies on its own trail', (s) => s.notice === 'death', 30000);
    // The event protocol says whose trail it was.
    assert.equal(await page.textContent('#notice-text'), 'You hit your own trail');
    assert.match(await page.textContent('#notice-detail'), /^This life: \d+ points? in [\d.]+ s · score \d+$/);
    // The finger still down and more taps: the death screen stays.
    await finger('touchEnd');
    await page.touchscreen.tap(300, 700);
    assert.equal((await status(page)).alive, 'false');
    // Watched on every change of the status from before the tap, not polled: by the rules a new
    // life near the old trail may end within a few steps.
    await page.evaluate(() => {
      const status = document.getElementById('status');
      globalThis.aliveAgain = false;
      new MutationObserver(() => (globalThis.aliveAgain ||= status.dataset.alive === 'true')).observe(status, { attributes: true });
    });
    await page.locator('#respawn').tap();
    await page.waitForFunction(() => globalThis.aliveAgain, null, { timeout: 10000 });
    assert.equal((await status(page)).dropped, '0');
    assert.deepEqual(errors, []);
  } finally {
    await phone.close();
    await browser.close();
  }
});
