// Turns keys and touches into the five commands the server knows. Each side
// is sent down once when it starts being held and up once when it stops,
// however many keys or fingers hold it.

const KEY_SIDES = { ArrowLeft: 'left', ArrowRight: 'right' };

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

  releaseAll() {
    for (const side of ['left', 'right']) {
      for (const holder of [...this.holders[side]]) this.release(side, holder);
    }
  }

  respawn() {
    this.send('spacedown');
  }
}

// `canRespawn()` tells whether a touch should respawn (the player is dead or
// told to restart) rather than steer.
export function attachInput({ target, surface, send, canRespawn }) {
  const steering = new Steering(send);

  target.addEventListener('keydown', (e) => {
    const side = KEY_SIDES[e.key];
    if (side) {
      e.preventDefault();
      steering.press(side, e.key);
    } else if (e.key === ' ') {
      e.preventDefault();
      if (!e.repeat) steering.respawn();
    }
  });
  target.addEventListener('keyup', (e) => {
    const side = KEY_SIDES[e.key];
    if (side) {
      e.preventDefault();
      steering.release(side, e.key);
    }
  });
  // A key released while the window has no focus sends no keyup.
  target.addEventListener('blur', () => steering.releaseAll());
  target.document?.addEventListener('visibilitychange', () => steering.releaseAll());

  const touchSides = new Map();
  surface.addEventListener(
    'touchstart',
    (e) => {
      e.preventDefault();
      for (const touch of e.changedTouches) {
        if (canRespawn()) {
          steering.respawn();
          continue;
        }
        const side = touch.clientX < surface.clientWidth / 2 ? 'left' : 'right';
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
