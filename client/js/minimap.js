// A small map of the players around the own head: the rings show the herd
// rule (the nearest other living player must stay inside the outer ring; in
// the band beyond the inner one the server warns).

import { HERD_LIMIT, HERD_WARNING } from './world.js';
import { headOpacity } from './labels.js';

// The map's radius in display units: a little beyond the herd limit.
const RANGE = HERD_LIMIT * 1.25;

export class Minimap {
  constructor(canvas) {
    this.canvas = canvas;
    this.ctx = canvas.getContext('2d');
  }

  // `heads`: Map id → { player, x, y } as drawn; `centre`: [x, y]; dead
  // heads fade out as on the field by `now`.
  draw(heads, ownId, centre, now) {
    const dpr = globalThis.devicePixelRatio || 1;
    const size = Math.max(1, Math.round(this.canvas.clientWidth * dpr));
    if (this.canvas.width !== size) this.canvas.width = this.canvas.height = size;
    const ctx = this.ctx;
    const half = size / 2;
    const k = half / RANGE;
    ctx.clearRect(0, 0, size, size);
    ctx.fillStyle = 'rgba(16, 19, 24, 0.8)';
    ctx.beginPath();
    ctx.arc(half, half, half, 0, 2 * Math.PI);
    ctx.fill();
    ctx.lineWidth = dpr;
    for (const [radius, color] of [
      [HERD_WARNING, 'rgba(232, 234, 238, 0.35)'],
      [HERD_LIMIT, 'rgba(255, 176, 64, 0.8)'],
    ]) {
      ctx.strokeStyle = color;
      ctx.beginPath();
      ctx.arc(half, half, radius * k, 0, 2 * Math.PI);
      ctx.stroke();
    }
    for (const { player, x, y } of heads.values()) {
      const dx = (x - centre[0]) * k;
      const dy = (y - centre[1]) * k;
      if (Math.hypot(dx, dy) > half - 2 * dpr) continue;
      const opacity = headOpacity(player, now);
      if (opacity <= 0) continue;
      const own = player.id === ownId;
      ctx.globalAlpha = opacity;
      ctx.fillStyle = own ? '#ffffff' : (player.color ?? '#8a8f98');
      ctx.beginPath();
      ctx.arc(half + dx, half + dy, (own ? 3 : 2.5) * dpr, 0, 2 * Math.PI);
      ctx.fill();
    }
    ctx.globalAlpha = 1;
  }
}
