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

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// Where the pointer's centre goes so that it covers none of `obstacles`
// (the HUD's rectangles, { left, top, right, bottom }): on the ray from the
// screen's centre along (dx, dy), at the inset edge (edgePoint), or pulled
// in along the ray just far enough to clear them, but never nearer the
// centre (the own head) than `minRadius`. `size`: { width, height } of the
// pointer.
export function pointerPoint(dx, dy, screen, { inset, size, obstacles, minRadius }) {
  const cx = screen.width / 2;
  const cy = screen.height / 2;
  const edge = edgePoint(dx, dy, screen.width, screen.height, inset);
  const reach = Math.hypot(edge.x - cx, edge.y - cy);
  const length = Math.hypot(dx, dy) || 1;
  const at = (r) => ({ x: cx + (dx / length) * r, y: cy + (dy / length) * r });
  const boxAt = ({ x, y }) => ({ left: x - size.width / 2, right: x + size.width / 2, top: y - size.height / 2, bottom: y + size.height / 2 });
  for (let r = reach; r > minRadius; r -= 2) {
    const point = at(r);
    if (!obstacles.some((o) => overlaps(boxAt(point), o))) return point;
  }
  return at(Math.min(reach, minRadius));
}
