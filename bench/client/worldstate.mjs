// The event protocol's messages for the client benchmarks (docs/protocol.md): the
// world state of the generated trails of worldtext.mjs, in world units (display units
// × 100), with one player, the page's own, dead at the origin; and the steps that follow
// it, carrying nothing but their number and check value.

import { generatedTrails } from './worldtext.mjs';
import { Writer } from '../../tests/client/eventwriter.mjs';
import { checkValue } from '../../client/js/eventrules.js';

const OWN_ID = 1;

export const welcomeMessage = () => new Writer(8).u8(1).uint(1).uint(OWN_ID).done();

export function worldStateMessage(pointCount, seed = 1) {
  const w = new Writer(4 * pointCount + 64);
  w.u8(2).uint(0); // type, step
  const trails = generatedTrails(pointCount, seed);
  w.uint(trails.length + 1); // next trail id
  // The own player: dead at (0, 0), colour, heading 0, score 0.
  w.uint(1).uint(OWN_ID).u8(0).rgb('#ff0000').sint(0).sint(0).u32(0).sint(0);
  w.uint(trails.length);
  for (const trail of trails) {
    w.uint(trail.id).rgb(`#${trail.hue}`).uint(trail.points.length);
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
const ownPlayerOnly = checkValue([{ id: OWN_ID, x: 0, y: 0, alive: false, score: 0 }]);

export const stepMessage = (step) => new Writer(16).u8(3).uint(step).u32(ownPlayerOnly).done();
