// Takes the README's pictures of the page from a staged game on the stand-in
// server, fourteen players with trails that wander and break at gaps, some
// of them named, two dying early for the kill feed: each layout (desktop,
// phone upright and on its side, a window at 200 % zoom), the first screen
// of a first visit with the help beside it, the herd warning with its
// pointer, and the death screen, all in docs/.
//
//   npm ci --prefix tests/browser && node tests/browser/screenshots.mjs

import path from 'node:path';
import { launchChromium } from './chromium.mjs';
import { startStandIn, welcome, snapshot, streamUpdates, restartHint, wallDeathBy, steeringHint } from './standin.mjs';

const DOCS = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../docs');
const COLORS = ['#ff0000', '#00ff07', '#0000ff', '#ffb300', '#ff00d4', '#00e5ff', '#8c00ff', '#ff6a00', '#b3ff00', '#0062ff', '#ff0059', '#00ffa2', '#ffee00', '#5500ff'];
const NAMES = { 1: 'Ada', 5: 'Blixa', 9: 'Kim', 12: 'Otto' };

function lcg(seed) {
  let s = seed;
  return () => (s = (s * 1103515245 + 12345) % 2147483648) / 2147483648;
}

// A trail that wanders from (x, y), cut into stretches with gaps; returns
// the trail objects and where the head ended.
function wander(random, id, color, x, y, steps) {
  const trails = [];
  let heading = random() * 2 * Math.PI;
  let turn = 0;
  let points = [];
  for (let i = 0; i < steps; i++) {
    if (i % 30 === 0) turn = (random() - 0.5) * 0.12;
    heading += turn;
    x += 3.77 * Math.cos(heading);
    y += 3.77 * Math.sin(heading);
    const inGap = i % 36 >= 31;
    if (!inGap) points.push(`[${x.toFixed(2)},${y.toFixed(2)}]`);
    if ((inGap || i === steps - 1) && points.length) {
      trails.push(`{id:${id * 1000 + trails.length},color:'${color}',blockX:0,blockY:0,p:[${points.join(',')}]}`);
      points = [];
    }
  }
  return { trails, x, y };
}

const moved = (trail, dx, dy) =>
  trail.replace(/\[(-?[\d.]+),(-?[\d.]+)\]/g, (_, x, y) => `[${(Number(x) + dx).toFixed(2)},${(Number(y) + dy).toFixed(2)}]`);

// Fourteen players; the own one (id 3) among them, or, when `alone`, moved
// out of the crowd until the nearest other is about 600 away, where the
// server warns.
function stage({ ownAlive, alone }) {
  const random = lcg(11);
  const walks = COLORS.map((color, i) => wander(random, i + 1, color, (random() - 0.5) * 700, (random() - 0.5) * 500, 120 + Math.floor(random() * 150)));
  const others = walks.filter((_, i) => i !== 2);
  const nearest = (x, y) => Math.min(...others.map((w) => Math.hypot(w.x - x, w.y - y)));
  const own = walks[2];
  let shift = 0;
  while (alone && nearest(own.x + shift * 0.8, own.y + shift * 0.6) < 600) shift += 5;
  const [dx, dy] = [shift * 0.8, shift * 0.6];
  own.trails = own.trails.map((t) => moved(t, dx, dy));
  own.x += dx;
  own.y += dy;
  const scores = [4, 9, 7, 2, 12, 0, 5, 3, 1, 6, 0, 8, 2, 3];
  return {
    trails: walks.flatMap((w) => w.trails),
    players: walks.map((w, i) => ({ id: i + 1, x: w.x.toFixed(2), y: w.y.toFixed(2), color: COLORS[i], alive: i === 2 ? ownAlive : true, score: scores[i], name: NAMES[i + 1] })),
  };
}

// Players 12 and 9 die early on, for the kill feed.
const DIES_AT = { 12: 12, 9: 24 };

// The own player (id 3) lives from the start, or with `first` has not
// joined yet on a first visit; with `dies`, it hits player 5's trail after
// two seconds and watches the game.
async function shoot(browser, { file, viewport, touch, zoom = 1, dies = false, alone = false, first = false }) {
  const { trails, players } = stage({ ownAlive: !first, alone });
  // Everyone scores now and then as the game goes on; the page saw them all
  // come to life at the start, so it knows this life's points.
  const at = (step) =>
    players.map((p) => ({ ...p, alive: step > 0 && p.alive && !(step >= DIES_AT[p.id]), score: p.score + Math.floor(step / (12 + 3 * p.id)) }));
  const standIn = await startStandIn((socket) => {
    socket.send(welcome(3));
    socket.send(snapshot(trails));
    if (!first) setTimeout(() => socket.send(steeringHint), 50);
    const death = dies && setTimeout(() => socket.send(wallDeathBy(5)), 2000);
    let diedAt = null;
    socket.stop = streamUpdates(
      socket,
      (step) => {
        if (dies && diedAt === null && step * 29 >= 2000) diedAt = step;
        const now = at(diedAt ?? step);
        return diedAt === null ? now : now.map((p) => (p.id === 3 ? { ...p, alive: false } : p));
      },
      // The warning to a living player far from the others, every step.
      { before: () => (alone ? [restartHint] : []) },
    );
    socket.on('close', () => {
      clearTimeout(death);
      socket.stop();
    });
  });
  // A window at 200 % zoom is half as many CSS pixels, each drawn twice.
  const context = await browser.newContext({
    viewport: { width: viewport.width / zoom, height: viewport.height / zoom },
    hasTouch: touch,
    isMobile: touch,
    deviceScaleFactor: touch ? 2 : zoom,
  });
  if (!first) await context.addInitScript(() => localStorage.setItem('grellow-help-seen', 'yes'));
  const page = await context.newPage();
  await page.goto(standIn.pageUrl());
  await page.waitForFunction(() => document.getElementById('status').dataset.updates > 30);
  if (first) await page.fill('#nickname', 'Zoë');
  if (dies) await page.waitForFunction(() => document.getElementById('status').dataset.notice === 'death');
  // The respawn button comes a moment after the death, the camera moves on.
  await page.waitForTimeout(dies ? 1600 : 300);
  await page.screenshot({ path: path.join(DOCS, file) });
  await context.close();
  await standIn.close();
}

const browser = await launchChromium();
const DESKTOP = { width: 1280, height: 800 };
const PHONE = { width: 390, height: 844 };
const PHONE_SIDEWAYS = { width: 844, height: 390 };
await shoot(browser, { file: 'play-desktop.png', viewport: DESKTOP, touch: false });
await shoot(browser, { file: 'play-first.png', viewport: DESKTOP, touch: false, first: true });
await shoot(browser, { file: 'play-herd.png', viewport: DESKTOP, touch: false, alone: true });
await shoot(browser, { file: 'play-death.png', viewport: DESKTOP, touch: false, dies: true });
await shoot(browser, { file: 'play-zoom.png', viewport: DESKTOP, touch: false, zoom: 2, alone: true });
await shoot(browser, { file: 'play-phone.png', viewport: PHONE, touch: true, alone: true });
await shoot(browser, { file: 'play-phone-death.png', viewport: PHONE, touch: true, dies: true });
await shoot(browser, { file: 'play-phone-landscape.png', viewport: PHONE_SIDEWAYS, touch: true, alone: true });
await browser.close();
