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
// centre (the own head) than `minRadius`. Where the ray offers no free
// place, the pointer slides along the inset edge to the nearest one; its
// arrow still shows the exact direction. `size`: { width, height } of the
// pointer. A player on the screen is pointed at where it is: `reach` (pixels
// from the centre) keeps the pointer short of it, or where that is covered,
// beyond it on the ray.
export function pointerPoint(dx, dy, screen, { inset, size, obstacles, minRadius, reach: limit = Infinity }) {
  const cx = screen.width / 2;
  const cy = screen.height / 2;
  const edge = edgePoint(dx, dy, screen.width, screen.height, inset);
  const edgeReach = Math.hypot(edge.x - cx, edge.y - cy);
  const reach = Math.min(limit, edgeReach);
  const length = Math.hypot(dx, dy) || 1;
  const at = (r) => ({ x: cx + (dx / length) * r, y: cy + (dy / length) * r });
  const free = ({ x, y }) => {
    const box = { left: x - size.width / 2, right: x + size.width / 2, top: y - size.height / 2, bottom: y + size.height / 2 };
    return !obstacles.some((o) => overlaps(box, o));
  };
  for (let r = reach; r > minRadius; r -= 2) {
    const point = at(r);
    if (free(point)) return point;
  }
  // Beyond a player on the screen, still on the line to it.
  for (let r = reach + 2; r <= edgeReach; r += 2) {
    const point = at(r);
    if (free(point)) return point;
  }
  const border = insetBorder(screen, inset);
  const from = border.positionOf(edge);
  for (let d = 2; d < border.length / 2; d += 2) {
    for (const point of [border.pointAt(from + d), border.pointAt(from - d)]) if (free(point)) return point;
  }
  return at(Math.min(reach, minRadius));
}

// The screen's edge inset by `inset`, walked clockwise from its top left
// corner: the point at a distance along it, and the distance of a point on it.
function insetBorder(screen, inset) {
  const [x0, y0] = [inset, inset];
  const w = Math.max(0, screen.width - 2 * inset);
  const h = Math.max(0, screen.height - 2 * inset);
  const length = 2 * (w + h);
  const pointAt = (t) => {
    let d = ((t % length) + length) % length;
    if (d <= w) return { x: x0 + d, y: y0 };
    d -= w;
    if (d <= h) return { x: x0 + w, y: y0 + d };
    d -= h;
    if (d <= w) return { x: x0 + w - d, y: y0 + h };
    return { x: x0, y: y0 + h - (d - w) };
  };
  const positionOf = ({ x, y }) => {
    const near = (a, b) => Math.abs(a - b) < 1e-6;
    if (near(y, y0)) return x - x0;
    if (near(x, x0 + w)) return w + (y - y0);
    if (near(y, y0 + h)) return w + h + (x0 + w - x);
    return 2 * w + h + (y0 + h - y);
  };
  return { length, pointAt, positionOf };
}
