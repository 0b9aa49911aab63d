// Smooth motion from updates that arrive unevenly. The server steps every
// 29 ms, but its updates reach the page with jitter; drawing each head at
// its latest position makes it judder. Instead the page numbers the updates
// as they come, learns from their arrival times when update n is due, and
// draws about one and a half steps in the past: between the two updates
// around that time, or a little beyond the newest when it is late.

export const STEP_MS = 29;
export const DELAY_STEPS = 1.5;
// Arrivals fitted for the clock: about two seconds.
const FIT_WINDOW = 64;
// An arrival this far from the fit means the server paused or resumed:
// the fit starts over.
const RESYNC_STEPS = 4;
// While catching up with the fit the drawn time runs at most this much
// faster or slower than real time, too little to see.
const SLEW = 0.02;
// A head keeps moving this long past the newest update, then waits.
export const MAX_EXTRAPOLATION_STEPS = 2;
// Updates kept waiting at most; past this the oldest are applied at once
// (a hidden tab draws no frames but still receives).
const MAX_WAITING = 8;
// A head moving further than this between two updates (display units)
// respawned or skipped: it is shown at once, not slid.
const JUMP_DISTANCE = 40;

// Maps the page's clock to a continuous update number: a least-squares
// line through recent (number, arrival) pairs, so jitter averages out and a
// server that steps a little slower or faster than 29 ms is followed.
export class StepClock {
  constructor({ stepMs = STEP_MS, delaySteps = DELAY_STEPS } = {}) {
    this.stepMs = stepMs;
    this.delaySteps = delaySteps;
    this.arrivals = [];
    this.fit = null;
    this.shown = null;
  }

  arrived(index, now) {
    if (this.fit && Math.abs(now - this.fit.at(index)) > RESYNC_STEPS * this.fit.interval) this.arrivals = [];
    this.arrivals.push([index, now]);
    if (this.arrivals.length > FIT_WINDOW) this.arrivals.shift();
    this.fit = fitLine(this.arrivals, this.stepMs);
  }

  // The update number to draw at `now` (fractional). Call with times that
  // do not go backwards.
  position(now) {
    if (!this.fit) return -Infinity;
    const { interval } = this.fit;
    const target = this.fit.indexAt(now) - this.delaySteps;
    const shown = this.shown;
    if (!shown || Math.abs(target - (shown.pos + (now - shown.at) / interval)) > RESYNC_STEPS) {
      this.shown = { pos: target, at: now };
      return target;
    }
    const elapsed = (now - shown.at) / interval;
    const free = shown.pos + elapsed;
    const limit = SLEW * elapsed;
    const pos = free + Math.min(limit, Math.max(-limit, target - free));
    this.shown = { pos, at: now };
    return pos;
  }
}

// t = a + b·n through the points, with b kept near the nominal step.
function fitLine(points, stepMs) {
  const n = points.length;
  let b = stepMs;
  if (n >= 8) {
    let si = 0;
    let st = 0;
    for (const [i, t] of points) {
      si += i;
      st += t;
    }
    const mi = si / n;
    const mt = st / n;
    let sit = 0;
    let sii = 0;
    for (const [i, t] of points) {
      sit += (i - mi) * (t - mt);
      sii += (i - mi) ** 2;
    }
    b = Math.min(stepMs * 1.5, Math.max(stepMs / 1.5, sit / sii));
  }
  let a = 0;
  for (const [i, t] of points) a += t - b * i;
  a /= n;
  return { interval: b, at: (i) => a + b * i, indexAt: (t) => (t - a) / b };
}

// The messages of one connection in arrival order, each applied when the
// drawn time reaches it. A world update is due at its number; any other
// message is applied as soon as everything before it has been. An entry may
// still be in the making (the trail snapshot, parsed on the side): nothing
// after it is applied until it is ready.
export class Playout {
  constructor(clock = new StepClock()) {
    this.clock = clock;
    this.entries = [];
    this.nextIndex = 0;
    this.applied = -1;
    this.position = -Infinity;
  }

  // `entry`: { update: true, positions: Map id → {x, y, alive} } for a world
  // update, or anything else; `ready` false holds the queue until markReady.
  push(entry, now) {
    if (entry.update) {
      entry.index = this.nextIndex++;
      this.clock.arrived(entry.index, now);
    }
    if (entry.ready === undefined) entry.ready = true;
    this.entries.push(entry);
  }

  // The entries due at `now`, in order: every frame, and whenever the
  // backlog grows too long.
  take(now) {
    this.position = this.clock.position(now);
    const forced = this.nextIndex - MAX_WAITING;
    const due = [];
    while (this.entries.length) {
      const e = this.entries[0];
      if (!e.ready) break;
      if (e.update && e.index > this.position && e.index >= forced) break;
      this.entries.shift();
      if (e.update) this.applied = e.index;
      due.push(e);
    }
    return due;
  }

  // Updates received but not applied yet.
  get backlog() {
    return this.nextIndex - 1 - this.applied;
  }

  get tooLong() {
    return this.backlog > MAX_WAITING;
  }

  // Where update `applied` + 1 will put the heads, if it is here already.
  nextPositions() {
    const next = this.entries.find((e) => e.update);
    return next && next.index === this.applied + 1 && this.entries[0].ready ? next.positions : null;
  }

  // How far past the applied update the drawn time is, in steps.
  get fraction() {
    return Math.max(0, this.position - this.applied);
  }
}

// Where to draw a head: between its applied position and the next update's,
// or carried on along its last step when the next update is late.
export function headAt(player, next, fraction) {
  const to = next?.get(player.id);
  if (to) {
    // A head that dies in the next update still slides to where it died.
    if (!player.alive || Math.hypot(to.x - player.x, to.y - player.y) > JUMP_DISTANCE) return [player.x, player.y];
    const f = Math.min(1, fraction);
    return [player.x + (to.x - player.x) * f, player.y + (to.y - player.y) * f];
  }
  if (!player.alive || player.prevX === undefined) return [player.x, player.y];
  const f = Math.min(MAX_EXTRAPOLATION_STEPS, fraction);
  return [player.x + (player.x - player.prevX) * f, player.y + (player.y - player.prevY) * f];
}
