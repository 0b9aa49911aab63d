// Takes the README's pictures of the page from a staged game on the stand-in
// server, fourteen players with trails that wander and break at gaps:
// docs/play-desktop.png (playing among the others), docs/play-herd.png
// (strayed too far: the warning and the herd pointer) and
// docs/play-phone.png (on a phone, just after hitting a trail).
//
//   npm ci --prefix tests/browser && node tests/browser/screenshots.mjs

import path from 'node:path';
import { launchChromium } from './chromium.mjs';
import { startStandIn, welcome, snapshot, streamUpdates, restartHint, wallDeath } from './standin.mjs';

const DOCS = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../docs');
const COLORS = ['#ff0000', '#00ff07', '#0000ff', '#ffb300', '#ff00d4', '#00e5ff', '#8c00ff', '#ff6a00', '#b3ff00', '#0062ff', '#ff0059', '#00ffa2', '#ffee00', '#5500ff'];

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
    players: walks.map((w, i) => ({ id: i + 1, x: w.x.toFixed(2), y: w.y.toFixed(2), color: COLORS[i], alive: i === 2 ? ownAlive : i !== 11, score: scores[i] })),
  };
}

async function shoot(browser, { file, viewport, touch, ownAlive = true, alone = false }) {
  const { trails, players } = stage({ ownAlive, alone });
  const standIn = await startStandIn((socket) => {
    socket.send(welcome(3));
    socket.send(snapshot(trails));
    // The warning to a living player far from the others, every step.
    const hint = setInterval(() => alone && socket.readyState === socket.OPEN && socket.send(restartHint), 29);
    if (!ownAlive) socket.send(wallDeath);
    socket.stop = streamUpdates(socket, () => players);
    socket.on('close', () => {
      clearInterval(hint);
      socket.stop();
    });
  });
  const context = await browser.newContext({ viewport, hasTouch: touch, isMobile: touch, deviceScaleFactor: touch ? 2 : 1 });
  await context.addInitScript(() => localStorage.setItem('grellow-help-seen', 'yes'));
  const page = await context.newPage();
  await page.goto(standIn.pageUrl());
  await page.waitForFunction(() => document.getElementById('status').dataset.updates > 20);
  await page.screenshot({ path: path.join(DOCS, file) });
  await context.close();
  await standIn.close();
}

const browser = await launchChromium();
await shoot(browser, { file: 'play-desktop.png', viewport: { width: 1280, height: 800 }, touch: false });
await shoot(browser, { file: 'play-herd.png', viewport: { width: 1280, height: 800 }, touch: false, alone: true });
await shoot(browser, { file: 'play-phone.png', viewport: { width: 390, height: 844 }, touch: true, ownAlive: false });
await browser.close();
