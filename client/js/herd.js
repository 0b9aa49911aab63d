// The herd rule made visible: who the nearest other living player is, how
// far, and where on the screen's edge a pointer to them goes.

import { HERD_LIMIT, HERD_WARNING } from './world.js';

// The nearest other living player to `own` among `players` (objects with
// id, x, y, alive), with the offset to it; null when nobody else is alive.
export function nearestLiving(players, own) {
  let best = null;
  for (const p of players) {
    if (p.id === own.id || !p.alive) continue;
    const dx = p.x - own.x;
    const dy = p.y - own.y;
    const distance = Math.hypot(dx, dy);
    if (!best || distance < best.distance) best = { player: p, dx, dy, distance };
  }
  return best;
}

// 'near' (safe), 'far' (the server warns), 'beyond' (out of reach).
export function herdBand(distance) {
  if (distance > HERD_LIMIT) return 'beyond';
  return distance > HERD_WARNING ? 'far' : 'near';
}

// Where the ray from the centre of a width × height screen in direction
// (dx, dy) leaves the rectangle inset by `inset` on every side.
export function edgePoint(dx, dy, width, height, inset) {
  const hw = Math.max(0, width / 2 - inset);
  const hh = Math.max(0, height / 2 - inset);
  const t = Math.min(dx === 0 ? Infinity : hw / Math.abs(dx), dy === 0 ? Infinity : hh / Math.abs(dy));
  return { x: width / 2 + dx * t, y: height / 2 + dy * t };
}
