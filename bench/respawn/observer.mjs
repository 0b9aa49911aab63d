// observer.mjs SECONDS: watches the running server's game over the event protocol without
// playing, and counts the lives that begin (respawns) and those of them that end on a trail
// within 1.5 s (51 steps). Prints one line of JSON at the end.

import WebSocket from 'ws';
import { EventDecoder, SUBPROTOCOL } from '../../client/js/eventdecoder.js';

const URL = process.env.GRELLOW_URL ?? 'ws://127.0.0.1:10001/';
const SECONDS = Number(process.argv[2] ?? 25);
const SHORT_LIFE_STEPS = 51;

// The page's own decoder, told to note when each life began and how each ended.
class LifeCounter extends EventDecoder {
  constructor() {
    super();
    this.steps = 0;
    this.bornAt = new Map();
    this.respawns = 0;
    this.shortOnTrail = 0;
  }

  // Called once for every step the decoder applies.
  moveAll() {
    this.steps++;
    return super.moveAll();
  }

  respawn(id, r, notices) {
    super.respawn(id, r, notices);
    this.respawns++;
    this.bornAt.set(id, this.steps);
  }

  wallDeaths(r, ...rest) {
    const alive = [...this.players.values()].filter((p) => p.alive);
    super.wallDeaths(r, ...rest);
    for (const player of alive) {
      if (player.alive || !this.bornAt.has(player.id)) continue;
      if (this.steps - this.bornAt.get(player.id) <= SHORT_LIFE_STEPS) this.shortOnTrail++;
      this.bornAt.delete(player.id);
    }
  }
}

const decoder = new LifeCounter();
const socket = new WebSocket(URL, [SUBPROTOCOL]);
socket.binaryType = 'arraybuffer';
socket.on('message', (data) => {
  for (const out of decoder.decode(new Uint8Array(data))) if (out.send) socket.send(out.send);
});
socket.once('error', (e) => {
  console.error(`observer: ${e.message}`);
  process.exit(1);
});
setTimeout(() => {
  const { respawns, shortOnTrail, steps, resyncs } = decoder;
  const share = respawns ? shortOnTrail / respawns : 0;
  console.log(JSON.stringify({ steps, respawns, shortOnTrail, share: Number(share.toFixed(3)), resyncs }));
  socket.close();
  process.exit(0);
}, SECONDS * 1000);
