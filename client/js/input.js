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

// Text typed into a field of the page (the name) is no steering.
const typing = (e) => e.target?.tagName === 'INPUT' && e.target.type === 'text';

// `canRespawn()` tells whether a respawn counts now: the own player is dead
// or absent, and a death has been on screen for a moment. Space and a click
// on the field respawn; a touch on the field always steers (a finger that
// steered as the player died must not skip the death screen), and the
// page's button respawns on a touch screen. `onDevice('touch' | 'keys')`
// tells which kind of input the player last used; `onTouchSides(sides)` the
// set of sides fingers hold; `onSideKey(side)` each fresh press of a
// steering key. While `helpOpen()` the game goes on and the steering keys
// still steer, but space belongs to the help's controls.
export function attachInput({ target, surface, send, canRespawn, onDevice = () => {}, onTouchSides = () => {}, onSideKey = () => {}, helpOpen = () => false }) {
  const steering = new Steering(send);

  target.addEventListener('keydown', (e) => {
    if (typing(e)) return;
    const side = KEY_SIDES[e.code];
    if (side) {
      e.preventDefault();
      onDevice('keys');
      if (!e.repeat) onSideKey(side);
      steering.press(side, e.code);
    } else if (e.code === 'Space' && !helpOpen()) {
      e.preventDefault();
      onDevice('keys');
      if (!e.repeat && canRespawn()) steering.respawn();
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
    if (canRespawn()) steering.respawn();
  });

  const touchSides = new Map();
  const heldSides = () => new Set(touchSides.values());
  surface.addEventListener(
    'touchstart',
    (e) => {
      // No click, scroll or zoom from a touch on the field: it plays.
      e.preventDefault();
      onDevice('touch');
      for (const touch of e.changedTouches) {
        const box = surface.getBoundingClientRect();
        const side = touch.clientX < box.left + box.width / 2 ? 'left' : 'right';
        touchSides.set(touch.identifier, side);
        steering.press(side, `touch${touch.identifier}`);
      }
      onTouchSides(heldSides());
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
    onTouchSides(heldSides());
  };
  surface.addEventListener('touchend', endTouch);
  surface.addEventListener('touchcancel', endTouch);
  return steering;
}
