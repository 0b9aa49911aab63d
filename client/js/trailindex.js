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

export class TrailIndex {
  constructor(cellSize, margin) {
    this.cellSize = cellSize;
    this.margin = margin;
    this.clear();
  }

  clear() {
    this.cells = new Map();
    this.indexedPoints = new Map();
    this.freshCells = new Set();
    this.segments = 0;
    this.skippedSegments = 0;
  }

  cell(cx, cy) {
    return this.cells.get(cellKey(cx, cy));
  }

  // Files the segments of `trail` that are not filed yet.
  add(trail) {
    const done = this.indexedPoints.get(trail) ?? 0;
    const count = trail.points.length / 2;
    for (let i = Math.max(0, done - 1); i < count - 1; i++) this.addSegment(trail, i);
    this.indexedPoints.set(trail, count);
  }

  addSegment(trail, i) {
    const p = trail.points;
    const [x0, y0, x1, y1] = [p[2 * i], p[2 * i + 1], p[2 * i + 2], p[2 * i + 3]];
    const size = this.cellSize;
    const m = this.margin;
    const cx0 = Math.floor((Math.min(x0, x1) - m) / size);
    const cx1 = Math.floor((Math.max(x0, x1) + m) / size);
    const cy0 = Math.floor((Math.min(y0, y1) - m) / size);
    const cy1 = Math.floor((Math.max(y0, y1) + m) / size);
    if (cx1 - cx0 >= MAX_CELL_SPAN || cy1 - cy0 >= MAX_CELL_SPAN) {
      this.skippedSegments++;
      return;
    }
    for (let cx = cx0; cx <= cx1; cx++) {
      for (let cy = cy0; cy <= cy1; cy++) this.fileSegment(cx, cy, trail, i);
    }
    this.segments++;
  }

  fileSegment(cx, cy, trail, i) {
    const key = cellKey(cx, cy);
    let cell = this.cells.get(key);
    if (!cell) {
      cell = { cx, cy, runs: new Runs(), fresh: new Runs() };
      this.cells.set(key, cell);
    }
    cell.runs.add(trail, i);
    cell.fresh.add(trail, i);
    this.freshCells.add(cell);
  }

  // The cells that gained segments since the last call; their `fresh` runs
  // are handed over and emptied.
  takeFresh() {
    const result = [];
    for (const cell of this.freshCells) {
      result.push({ cell, runs: cell.fresh.list });
      cell.fresh = new Runs();
    }
    this.freshCells.clear();
    return result;
  }
}

// Runs of several trails interleave in a cell (heads move in turns), so the
// open run of each trail is looked up by trail rather than taken from the end.
class Runs {
  constructor() {
    this.list = [];
    this.open = new Map();
  }

  add(trail, i) {
    const run = this.open.get(trail);
    if (run && run.to === i - 1) {
      run.to = i;
      return;
    }
    const fresh = { trail, from: i, to: i };
    this.list.push(fresh);
    this.open.set(trail, fresh);
  }
}
