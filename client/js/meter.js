// Frames drawn per second, over the last second.
export class FrameRate {
  constructor() {
    this.times = [];
  }

  // Counts a frame drawn at `now` (ms) and gives the rate.
  frame(now) {
    this.times.push(now);
    while (this.times.length && now - this.times[0] > 1000) this.times.shift();
    return this.times.length;
  }
}
