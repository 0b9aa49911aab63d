// Spatial index of trail segments by grid cell, so that drawing touches only
// the cells on screen. A segment is filed under every cell its drawn stroke
// reaches (its bounding box grown by `margin`), so a cell's tile can be drawn
// from its own entries alone and still meet its neighbours without seams.
//
// Each cell keeps its segments as runs {trail, from, to} (cell.runs.list): segment i joins
// points i and i + 1, and a run covers segments from..to of one trail.
// Segments added since the last takeFresh() are also listed per cell, so a
// cached tile can draw just those.

// Segments that would span more cells than this are not real movement
// (heads move a few units a step) and are left out rather than filed
// under thousands of cells.
const MAX_CELL_SPAN = 8;

export const cellKey = (cx, cy) => `${cx},${cy}`;

// Trails are drawn this wide (display units); the index files a segment
// under every cell its stroke reaches.
export const TRAIL_WIDTH = 3;
export const INDEX_MARGIN = TRAIL_WIDTH / 2 + 1;

export class TrailIndex {
  // `bulk`: for indexing a whole snapshot once, trail after trail, to be
  // handed over with toTables(); keeps no fresh runs and adds no segments
  // to a trail's runs later.
  constructor(cellSize, margin, { bulk = false } = {}) {
    this.cellSize = cellSize;
    this.margin = margin;
    this.bulk = bulk;
    this.clear();
  }

  clear() {
    this.cells = new Map();
    // Cell key → the snapshot tables whose runs for that cell are not made
    // yet (see addTables).
    this.pending = new Map();
    this.indexedPoints = new Map();
    this.freshCells = new Set();
    this.segments = 0;
    this.skippedSegments = 0;
  }

  cell(cx, cy) {
    const key = cellKey(cx, cy);
    this.takePending(key);
    return this.cells.get(key);
  }

  // Files the segments of `trail` that are not filed yet.
  add(trail) {
    const done = this.indexedPoints.get(trail) ?? 0;
    const p = trail.points;
    const count = p.length / 2;
    const size = this.cellSize;
    const m = this.margin;
    // Most segments lie well inside the same cell as the one before: those
    // only lengthen the runs that one filed. `inner` is that cell shrunk by
    // the margin, so a segment with both ends in it reaches no other cell.
    let last = null;
    let inner = null;
    for (let i = Math.max(0, done - 1); i < count - 1; i++) {
      const x0 = p[2 * i];
      const y0 = p[2 * i + 1];
      const x1 = p[2 * i + 2];
      const y1 = p[2 * i + 3];
      if (last && x0 >= inner.x0 && x0 < inner.x1 && x1 >= inner.x0 && x1 < inner.x1 && y0 >= inner.y0 && y0 < inner.y1 && y1 >= inner.y0 && y1 < inner.y1) {
        last.run.to = i;
        if (last.fresh) last.fresh.to = i;
        this.segments++;
        continue;
      }
      last = null;
      const cx0 = Math.floor(((x0 < x1 ? x0 : x1) - m) / size);
      const cx1 = Math.floor(((x0 < x1 ? x1 : x0) + m) / size);
      const cy0 = Math.floor(((y0 < y1 ? y0 : y1) - m) / size);
      const cy1 = Math.floor(((y0 < y1 ? y1 : y0) + m) / size);
      if (cx1 - cx0 >= MAX_CELL_SPAN || cy1 - cy0 >= MAX_CELL_SPAN) {
        this.skippedSegments++;
        continue;
      }
      for (let cx = cx0; cx <= cx1; cx++) {
        for (let cy = cy0; cy <= cy1; cy++) this.fileSegment(cx, cy, trail, i);
      }
      this.segments++;
      if (cx0 === cx1 && cy0 === cy1) {
        const cell = this.cell(cx0, cy0);
        last = { run: cell.runs.runOf(trail), fresh: cell.fresh?.runOf(trail) };
        inner = { x0: cx0 * size + m, x1: (cx0 + 1) * size - m, y0: cy0 * size + m, y1: (cy0 + 1) * size - m };
      }
    }
    this.indexedPoints.set(trail, count);
  }

  fileSegment(cx, cy, trail, i) {
    const key = cellKey(cx, cy);
    this.takePending(key);
    let cell = this.cells.get(key);
    if (!cell) {
      cell = { cx, cy, runs: new Runs(!this.bulk), fresh: this.bulk ? null : new Runs(true) };
      this.cells.set(key, cell);
    }
    cell.runs.add(trail, i);
    if (this.bulk) return;
    cell.fresh.add(trail, i);
    this.freshCells.add(cell);
  }

  // The cells and their runs as flat tables, each trail named by
  // `numberOf(trail)`: what a Worker that indexed a snapshot hands back.
  toTables(numberOf) {
    const cx = [];
    const cy = [];
    const ends = [];
    const runs = [];
    for (const cell of this.cells.values()) {
      cx.push(cell.cx);
      cy.push(cell.cy);
      for (const run of cell.runs.list) runs.push(numberOf(run.trail), run.from, run.to);
      ends.push(runs.length);
    }
    return { cx: Int32Array.from(cx), cy: Int32Array.from(cy), ends: Uint32Array.from(ends), runs: Uint32Array.from(runs) };
  }

  // Files the cells of toTables() for `trails` (by number), which hold all
  // their points already; nothing of it counts as fresh. A cell's runs are
  // made when the cell is first asked for: a big world has thousands of
  // cells, and only those on screen are needed at once.
  addTables(tables, trails) {
    for (let c = 0; c < tables.cx.length; c++) {
      const key = cellKey(tables.cx[c], tables.cy[c]);
      const waiting = this.pending.get(key);
      if (waiting) waiting.push({ tables, trails, c });
      else this.pending.set(key, [{ tables, trails, c }]);
    }
    for (const trail of trails) this.indexedPoints.set(trail, trail.points.length / 2);
  }

  takePending(key) {
    const waiting = this.pending.get(key);
    if (!waiting) return;
    this.pending.delete(key);
    for (const { tables, trails, c } of waiting) {
      let cell = this.cells.get(key);
      if (!cell) {
        cell = { cx: tables.cx[c], cy: tables.cy[c], runs: new Runs(true), fresh: new Runs(true) };
        this.cells.set(key, cell);
      }
      for (let r = c === 0 ? 0 : tables.ends[c - 1]; r < tables.ends[c]; r += 3) {
        const run = { trail: trails[tables.runs[r]], from: tables.runs[r + 1], to: tables.runs[r + 2] };
        cell.runs.list.push(run);
        cell.runs.open.set(run.trail, run);
      }
    }
  }

  // The cells that gained segments since the last call; their `fresh` runs
  // are handed over and emptied.
  takeFresh() {
    const result = [];
    for (const cell of this.freshCells) {
      result.push({ cell, runs: cell.fresh.list });
      cell.fresh = new Runs(true);
    }
    this.freshCells.clear();
    return result;
  }
}

// Runs of several trails interleave in a cell (heads move in turns), so the
// open run of each trail is looked up by trail rather than taken from the
// end; in bulk (`growing` false) a trail is filed whole before the next, so
// its open run is the last one.
class Runs {
  constructor(growing) {
    this.list = [];
    this.open = growing ? new Map() : null;
  }

  runOf(trail) {
    if (this.open) return this.open.get(trail);
    const last = this.list[this.list.length - 1];
    return last?.trail === trail ? last : undefined;
  }

  add(trail, i) {
    const run = this.runOf(trail);
    if (run && run.to === i - 1) {
      run.to = i;
      return;
    }
    const fresh = { trail, from: i, to: i };
    this.list.push(fresh);
    this.open?.set(trail, fresh);
  }
}
