// Wires the page together: connection → parser → world → renderer and HUD,
// and keys/touches → connection.

import { parseMessage } from './parser.js';
import { World, RESTART_HINT } from './world.js';
import { Renderer } from './render.js';
import { attachInput } from './input.js';
import { Connection, serverUrl } from './connection.js';
import { Hud } from './hud.js';

const canvas = document.getElementById('game');
const renderer = new Renderer(canvas);
let world = new World();
let dropped = 0;
renderer.setWorld(world);

const hud = new Hud(document, { onReconnect: () => connection.connect() });

const connection = new Connection(serverUrl(window.location), {
  onState: (state, retryAt) => hud.showConnection(state, retryAt),
  // A new connection is a new player in a new snapshot.
  onOpen: () => {
    world = new World();
    renderer.setWorld(world);
  },
  onMessage: (text) => {
    const parsed = parseMessage(text);
    if (!parsed.ok) {
      dropped++;
      console.warn(`dropped a message that does not parse (${parsed.error} at ${parsed.offset})`);
      return;
    }
    const now = performance.now();
    world.apply(parsed.value, now);
    hud.update(world, now, dropped);
  },
});

attachInput({
  target: window,
  surface: canvas,
  send: (command) => connection.send(command),
  canRespawn: () => {
    const own = world.ownPlayer;
    return !own || !own.alive || world.visibleNotice(performance.now())?.text === RESTART_HINT;
  },
});

window.addEventListener('resize', () => renderer.resize());

function frame(now) {
  renderer.frame(now);
  hud.update(world, now, dropped);
  requestAnimationFrame(frame);
}

connection.connect();
requestAnimationFrame(frame);
