// Turns keys, touches and clicks into the five commands the server knows.
// Each side is sent down once when it starts being held and up once when it
// stops, however many keys or fingers hold it.

// Physical keys, so that A and D sit under the fingers on any layout.
const KEY_SIDES = { ArrowLeft: 'left', KeyA: 'left', ArrowRight: 'right', KeyD: 'right' };

// Which of the two sides are held, by how many holders each (a key and a
// finger can hold the same side). `send` gets the command words.
export class Steering {
  constructor(send) {
    this.send = send;
    this.holders = { left: new Set(), right: new Set() };
  }

  press(side, holder) {
    const held = this.holders[side];
    if (held.has(holder)) return;
    held.add(holder);
    if (held.size === 1) this.send(`${side}down`);
  }

  release(side, holder) {
    const held = this.holders[side];
    if (!held.delete(holder)) return;
    if (held.size === 0) this.send(`${side}up`);
  }

  // A new connection is a new player that knows nothing of held keys.
  resend() {
    for (const side of ['left', 'right']) if (this.holders[side].size > 0) this.send(`${side}down`);
  }

  releaseAll() {
    for (const side of ['left', 'right']) {
      for (const holder of [...this.holders[side]]) this.release(side, holder);
    }
  }

  respawn() {
    this.send('spacedown');
  }
}

// `canRespawn()` tells whether the own player is dead or absent: then a tap
// or click respawns; otherwise a touch steers. `onDevice('touch' | 'keys')`
// tells which kind of input the player last used. While `paused()` (help
// open) keys and touches are left to the page.
export function attachInput({ target, surface, send, canRespawn, onDevice = () => {}, paused = () => false }) {
  const steering = new Steering(send);

  target.addEventListener('keydown', (e) => {
    if (paused()) return;
    const side = KEY_SIDES[e.code];
    if (side) {
      e.preventDefault();
      onDevice('keys');
      steering.press(side, e.code);
    } else if (e.code === 'Space') {
      e.preventDefault();
      onDevice('keys');
      if (!e.repeat) steering.respawn();
    }
  });
  target.addEventListener('keyup', (e) => {
    const side = KEY_SIDES[e.code];
    if (side) {
      e.preventDefault();
      steering.release(side, e.code);
    }
  });
  // A key released while the window has no focus sends no keyup.
  target.addEventListener('blur', () => steering.releaseAll());
  target.document?.addEventListener('visibilitychange', () => steering.releaseAll());

  surface.addEventListener('click', () => {
    if (!paused() && canRespawn()) steering.respawn();
  });

  const touchSides = new Map();
  surface.addEventListener(
    'touchstart',
    (e) => {
      // No click, scroll or zoom from a touch on the field: it plays.
      e.preventDefault();
      onDevice('touch');
      if (paused()) return;
      for (const touch of e.changedTouches) {
        if (canRespawn()) {
          steering.respawn();
          continue;
        }
        const box = surface.getBoundingClientRect();
        const side = touch.clientX < box.left + box.width / 2 ? 'left' : 'right';
        touchSides.set(touch.identifier, side);
        steering.press(side, `touch${touch.identifier}`);
      }
    },
    { passive: false },
  );
  const endTouch = (e) => {
    for (const touch of e.changedTouches) {
      const side = touchSides.get(touch.identifier);
      if (!side) continue;
      touchSides.delete(touch.identifier);
      steering.release(side, `touch${touch.identifier}`);
    }
  };
  surface.addEventListener('touchend', endTouch);
  surface.addEventListener('touchcancel', endTouch);
  return steering;
}
