// Draws the world on the full-window canvas, centred on the player's own head
// where the playout draws it.
// Screen x is world x and screen y is world y (y grows downwards), so a head
// moving along (cos h, sin h) with h growing turns clockwise on screen.
//
// Trails are drawn once into cached tiles, one offscreen canvas per 400-unit
// cell; new segments are added to the tiles they touch, and a frame only
// copies the visible tiles and draws the grid and the heads over them.

import { CELL_SIZE, playerName } from './world.js';
import { TrailIndex, cellKey, TRAIL_WIDTH, INDEX_MARGIN } from './trailindex.js';
import { needsOutline, readableAsText } from './colors.js';
import { headOpacity, labelOrder, placeLabels } from './labels.js';
import { CameraGlide } from './camerafollow.js';

const HEAD_RADIUS = 5;
// The own head is drawn this much larger, and the trail it is drawing
// glows, so that it is found at a glance among players of the same colour.
const OWN_HEAD_SCALE = 1.5;
const OWN_TRAIL_GLOW = 'rgba(255, 255, 255, 0.35)';
// The ring that spreads from a crash, and how long it lasts.
const CRASH_MS = 700;
const CRASH_RADIUS = 40;
// The shorter side of the window shows about this many units.
const VIEW_UNITS = 1100;
const NEUTRAL = '#8a8f98';
export const BACKGROUND = '#101318';
const GRID = 'rgba(255, 255, 255, 0.06)';
// Around colours too dark to see on the field (pure blue is a player
// colour), so that every trail and head stands out.
const OUTLINE = 'rgba(232, 234, 238, 0.7)';
const LABEL = '#e8eaee';
// Tiles kept beyond those on screen, so that turning back does not redraw.
const SPARE_TILES = 24;

export class Renderer {
  constructor(canvas) {
    this.canvas = canvas;
    this.ctx = canvas.getContext('2d');
    this.index = new TrailIndex(CELL_SIZE, INDEX_MARGIN);
    this.tiles = new Map();
    this.world = null;
    this.generation = 0;
    this.tilePx = 0;
    this.camera = [0, 0];
    this.glide = new CameraGlide();
    this.drawn = [];
    // The names drawn in the last frame: [{ id, box }] in canvas pixels.
    this.labels = [];
    this.resize();
  }

  setWorld(world) {
    this.world = world;
    this.reindex();
  }

  reindex() {
    this.index.clear();
    this.tiles.clear();
    this.world.takeTouchedTrails();
    for (const trail of this.world.trails.values()) this.index.add(trail);
    this.index.takeFresh();
    this.generation = this.world.trailGeneration;
  }

  // Takes in a snapshot's trails with their cells filed already (see
  // snapshot.js), instead of filing them here.
  adoptSnapshot(cells, trails) {
    this.index.addTables(cells, trails);
    this.tiles.clear();
  }

  resize() {
    const dpr = globalThis.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(this.canvas.clientWidth * dpr));
    const h = Math.max(1, Math.round(this.canvas.clientHeight * dpr));
    if (w !== this.canvas.width || h !== this.canvas.height) {
      this.canvas.width = w;
      this.canvas.height = h;
    }
    this.dpr = dpr;
    // A whole number of pixels per tile keeps neighbouring tiles seamless.
    const tilePx = Math.max(32, Math.round((CELL_SIZE * Math.min(w, h)) / VIEW_UNITS));
    if (tilePx !== this.tilePx) {
      this.tilePx = tilePx;
      this.tiles.clear();
    }
  }

  // Pixels per world unit on the canvas.
  get scale() {
    return this.tilePx / CELL_SIZE;
  }

  // Draws one frame at `now`; `heads` maps each player to where it is drawn
  // now: Map id → { player, x, y }. The camera is on `follow` (a player id);
  // `crash` ({ x, y, at }) is the own last crash; `killer` the player whose
  // trail it was; names keep out of `keepClear` (the HUD's rectangles in CSS
  // pixels).
  frame(heads, { now, follow, crash, killer = null, keepClear = [] }) {
    const world = this.world;
    if (!world) return;
    this.syncIndex();
    this.camera = this.glide.move(heads.get(follow), follow, world.ownId, now);

    const ctx = this.ctx;
    const { width, height } = this.canvas;
    const k = this.scale;
    const ox = Math.round(width / 2 - this.camera[0] * k);
    const oy = Math.round(height / 2 - this.camera[1] * k);
    const cells = this.visibleCells(ox, oy, width, height);

    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.fillStyle = BACKGROUND;
    ctx.fillRect(0, 0, width, height);
    this.drawGrid(ox, oy, cells, width, height);
    this.drawTiles(ox, oy, cells);
    this.drawOwnTrail(ox, oy);
    this.drawCrash(ox, oy, crash, now);
    this.drawHeads(ox, oy, heads, now);
    this.drawLabels(killer, keepClear);
    this.evictTiles(cells);
  }

  // A light band under the trail the own head is drawing.
  drawOwnTrail(ox, oy) {
    const own = this.world.ownPlayer;
    const trail = own?.alive && own.trailId !== null ? this.world.trails.get(own.trailId) : null;
    if (!trail || trail.points.length < 4) return;
    const ctx = this.ctx;
    const k = this.scale;
    ctx.setTransform(k, 0, 0, k, ox, oy);
    ctx.strokeStyle = OWN_TRAIL_GLOW;
    ctx.lineWidth = TRAIL_WIDTH * 3;
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    ctx.beginPath();
    const p = trail.points;
    ctx.moveTo(p[0], p[1]);
    for (let i = 2; i < p.length; i += 2) ctx.lineTo(p[i], p[i + 1]);
    ctx.stroke();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
  }

  // A ring spreading from where the own head crashed.
  drawCrash(ox, oy, crash, now) {
    const age = crash ? (now - crash.at) / CRASH_MS : 1;
    if (age < 0 || age >= 1) return;
    const ctx = this.ctx;
    ctx.strokeStyle = `rgba(255, 156, 143, ${1 - age})`;
    ctx.lineWidth = 3 * this.dpr;
    ctx.beginPath();
    ctx.arc(ox + crash.x * this.scale, oy + crash.y * this.scale, (8 + CRASH_RADIUS * age) * this.dpr, 0, 2 * Math.PI);
    ctx.stroke();
  }

  // Whether the world point (x, y) lies within `margin` pixels of the screen.
  onScreen(x, y, margin = 0) {
    const k = this.scale;
    const sx = this.canvas.width / 2 + (x - this.camera[0]) * k;
    const sy = this.canvas.height / 2 + (y - this.camera[1]) * k;
    return sx >= -margin && sy >= -margin && sx <= this.canvas.width + margin && sy <= this.canvas.height + margin;
  }

  // Files the trails that grew and adds their new segments to cached tiles.
  syncIndex() {
    if (this.world.trailGeneration !== this.generation) {
      this.reindex();
      return;
    }
    for (const trail of this.world.takeTouchedTrails()) this.index.add(trail);
    for (const { cell, runs } of this.index.takeFresh()) {
      const tile = this.tiles.get(cellKey(cell.cx, cell.cy));
      if (tile) strokeRuns(tile.ctx, runs);
    }
  }

  visibleCells(ox, oy, width, height) {
    const t = this.tilePx;
    return {
      x0: Math.floor(-ox / t),
      x1: Math.floor((width - ox) / t),
      y0: Math.floor(-oy / t),
      y1: Math.floor((height - oy) / t),
    };
  }

  drawGrid(ox, oy, cells, width, height) {
    const ctx = this.ctx;
    const t = this.tilePx;
    ctx.strokeStyle = GRID;
    ctx.lineWidth = Math.max(1, this.dpr);
    ctx.beginPath();
    for (let cx = cells.x0; cx <= cells.x1 + 1; cx++) {
      const x = ox + cx * t + 0.5;
      ctx.moveTo(x, 0);
      ctx.lineTo(x, height);
    }
    for (let cy = cells.y0; cy <= cells.y1 + 1; cy++) {
      const y = oy + cy * t + 0.5;
      ctx.moveTo(0, y);
      ctx.lineTo(width, y);
    }
    ctx.stroke();
  }

  drawTiles(ox, oy, cells) {
    const t = this.tilePx;
    for (let cx = cells.x0; cx <= cells.x1; cx++) {
      for (let cy = cells.y0; cy <= cells.y1; cy++) {
        const tile = this.tile(cx, cy);
        if (tile) this.ctx.drawImage(tile.canvas, ox + cx * t, oy + cy * t);
      }
    }
  }

  // The cached tile of a cell, drawn in full when first needed; none for a
  // cell without trails.
  tile(cx, cy) {
    const key = cellKey(cx, cy);
    let tile = this.tiles.get(key);
    if (tile) return tile;
    const cell = this.index.cell(cx, cy);
    if (!cell) return null;
    const canvas = makeCanvas(this.tilePx);
    const ctx = canvas.getContext('2d');
    const k = this.scale;
    ctx.setTransform(k, 0, 0, k, -cx * this.tilePx, -cy * this.tilePx);
    ctx.lineWidth = TRAIL_WIDTH;
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    strokeRuns(ctx, cell.runs.list);
    tile = { cx, cy, canvas, ctx };
    this.tiles.set(key, tile);
    return tile;
  }

  // The heads on screen, and what their names need (kept for drawLabels).
  drawHeads(ox, oy, heads, now) {
    const ctx = this.ctx;
    const world = this.world;
    const k = this.scale;
    const dpr = this.dpr;
    const r = Math.max(3 * dpr, HEAD_RADIUS * k);
    // A head further off the screen than its label reaches is not drawn.
    const margin = r + 40 * dpr;
    this.drawn = [];
    for (const { player, x, y } of heads.values()) {
      const opacity = headOpacity(player, now);
      if (opacity <= 0) continue;
      const sx = ox + x * k;
      const sy = oy + y * k;
      if (sx < -margin || sy < -margin || sx > this.canvas.width + margin || sy > this.canvas.height + margin) continue;
      const own = player.id === world.ownId;
      const radius = own ? r * OWN_HEAD_SCALE : r;
      const color = player.color ?? NEUTRAL;
      this.drawn.push({ id: player.id, x: sx, y: sy, score: player.score, alive: player.alive, player, own, radius, color, opacity });
      ctx.globalAlpha = opacity;
      ctx.fillStyle = color;
      ctx.beginPath();
      ctx.arc(sx, sy, radius, 0, 2 * Math.PI);
      ctx.fill();
      ctx.lineWidth = 1.5 * dpr;
      ctx.strokeStyle = needsOutline(color, BACKGROUND) ? OUTLINE : 'rgba(0, 0, 0, 0.6)';
      ctx.stroke();
      if (own) {
        ctx.strokeStyle = '#ffffff';
        ctx.lineWidth = 2 * dpr;
        ctx.beginPath();
        ctx.arc(sx, sy, radius + 4 * dpr, 0, 2 * Math.PI);
        ctx.stroke();
      }
    }
    ctx.globalAlpha = 1;
  }

  // The names of the heads just drawn that fit (labels.js), above them.
  drawLabels(killer, keepClear) {
    const ctx = this.ctx;
    const dpr = this.dpr;
    ctx.font = `${Math.round(13 * dpr)}px system-ui, sans-serif`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'bottom';
    const centre = { x: this.canvas.width / 2, y: this.canvas.height / 2 };
    const labels = labelOrder(this.drawn, { ownId: this.world.ownId, killer, centre }).map((head) => {
      const text = head.own ? 'you' : playerName(head.player);
      const half = ctx.measureText(text).width / 2;
      const bottom = head.y - head.radius - 6 * dpr;
      return { id: head.id, head, text, bottom, box: { left: head.x - half, right: head.x + half, top: bottom - 16 * dpr, bottom } };
    });
    const clear = keepClear.map((r) => ({ left: r.left * dpr, top: r.top * dpr, right: r.right * dpr, bottom: r.bottom * dpr }));
    const shown = placeLabels(labels, clear);
    this.labels = labels.filter((l) => shown.has(l.id)).map((l) => ({ id: l.id, box: l.box }));
    for (const { id, head, text, bottom } of labels) {
      if (!shown.has(id)) continue;
      ctx.globalAlpha = head.opacity;
      ctx.fillStyle = !head.own && readableAsText(head.color, BACKGROUND) ? head.color : LABEL;
      ctx.fillText(text, head.x, bottom);
    }
    ctx.globalAlpha = 1;
  }

  evictTiles(cells) {
    const onScreen = (cells.x1 - cells.x0 + 1) * (cells.y1 - cells.y0 + 1);
    if (this.tiles.size <= onScreen + SPARE_TILES) return;
    const mx = (cells.x0 + cells.x1) / 2;
    const my = (cells.y0 + cells.y1) / 2;
    const far = [...this.tiles]
      .map(([key, t]) => [key, Math.max(Math.abs(t.cx - mx), Math.abs(t.cy - my))])
      .sort((a, b) => b[1] - a[1]);
    for (const [key] of far.slice(0, this.tiles.size - onScreen - SPARE_TILES)) this.tiles.delete(key);
  }
}

function makeCanvas(size) {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(size, size);
  const canvas = document.createElement('canvas');
  canvas.width = size;
  canvas.height = size;
  return canvas;
}

// Strokes runs of trail segments, one path per colour; colours too dark to
// see on the field get a light outline beneath. A trail drawn live comes
// one segment at a time, and the outline of each new segment reaches over
// the end of the one before: the colour is stroked again from the point
// before the run, so no light bead is left at the joint.
function strokeRuns(ctx, runs) {
  const byColor = new Map();
  for (const run of runs) {
    const color = run.trail.color ?? NEUTRAL;
    if (!byColor.has(color)) byColor.set(color, []);
    byColor.get(color).push(run);
  }
  for (const [color, list] of byColor) {
    if (needsOutline(color, BACKGROUND)) {
      ctx.strokeStyle = OUTLINE;
      ctx.lineWidth = TRAIL_WIDTH + 1.5;
      ctx.stroke(runsPath(list, 0));
      ctx.strokeStyle = color;
      ctx.lineWidth = TRAIL_WIDTH;
      ctx.stroke(runsPath(list, 1));
    } else {
      ctx.strokeStyle = color;
      ctx.lineWidth = TRAIL_WIDTH;
      ctx.stroke(runsPath(list, 0));
    }
  }
}

// One path through the runs, each begun `back` points before its first.
function runsPath(runs, back) {
  const path = new Path2D();
  for (const { trail, from, to } of runs) {
    const p = trail.points;
    const start = Math.max(0, from - back);
    path.moveTo(p[2 * start], p[2 * start + 1]);
    for (let j = start + 1; j <= to + 1; j++) path.lineTo(p[2 * j], p[2 * j + 1]);
  }
  return path;
}
