// The event protocol's messages for the client benchmarks (docs/protocol.md): the
// world state of the generated trails of worldtext.mjs, in world units (display units
// × 100), with one player, the page's own, dead at the origin; and the steps that follow
// it, carrying nothing but their number and check value.

import { generatedTrails } from './worldtext.mjs';

class Writer {
  constructor(capacity) {
    this.bytes = new Uint8Array(capacity);
    this.at = 0;
  }
  u8(value) {
    if (this.at === this.bytes.length) {
      const grown = new Uint8Array(this.bytes.length * 2);
      grown.set(this.bytes);
      this.bytes = grown;
    }
    this.bytes[this.at++] = value;
    return this;
  }
  u32(value) {
    for (let i = 0; i < 4; i++) this.u8((value >>> (8 * i)) & 0xff);
    return this;
  }
  uint(value) {
    while (value >= 0x80) {
      this.u8((value % 0x80) | 0x80);
      value = Math.floor(value / 0x80);
    }
    return this.u8(value);
  }
  sint(value) {
    return this.uint(value < 0 ? -2 * value - 1 : 2 * value);
  }
  rgb(hex) {
    return this.u8(parseInt(hex.slice(0, 2), 16)).u8(parseInt(hex.slice(2, 4), 16)).u8(parseInt(hex.slice(4, 6), 16));
  }
  done() {
    return this.bytes.subarray(0, this.at);
  }
}

const OWN_ID = 1;

export const welcomeMessage = () => new Writer(8).u8(1).uint(1).uint(OWN_ID).done();

export function worldStateMessage(pointCount, seed = 1) {
  const w = new Writer(4 * pointCount + 64);
  w.u8(2).uint(0); // type, step
  const trails = generatedTrails(pointCount, seed);
  w.uint(trails.length + 1); // next trail id
  // The own player: dead at (0, 0), colour, heading 0, score 0.
  w.uint(1).uint(OWN_ID).u8(0).rgb('ff0000').sint(0).sint(0).u32(0).sint(0);
  w.uint(trails.length);
  for (const trail of trails) {
    w.uint(trail.id).rgb(trail.hue).uint(trail.points.length);
    let [lastX, lastY] = [0, 0];
    let [strideX, strideY] = [0, 0];
    trail.points.forEach(([dx, dy], i) => {
      const [x, y] = [Math.round(dx * 100), Math.round(dy * 100)];
      if (i === 0) w.sint(x).sint(y);
      else {
        w.sint(x - lastX - strideX).sint(y - lastY - strideY);
        [strideX, strideY] = [x - lastX, y - lastY];
      }
      [lastX, lastY] = [x, y];
    });
  }
  return w.done();
}

// The check value of a world of the own player alone, dead at (0, 0) with no score.
function checkValue() {
  const words = [OWN_ID, 0, 0, 0, 0, 0, 0];
  let h = 0x811c9dc5;
  for (const word of words) h = Math.imul(h ^ word, 0x01000193) >>> 0;
  h = (h ^ (h >>> 16)) >>> 0;
  h = Math.imul(h, 0x85ebca6b) >>> 0;
  return (h ^ (h >>> 13)) >>> 0;
}

export const stepMessage = (step) => new Writer(16).u8(3).uint(step).u32(checkValue()).done();
