// Whom the camera follows, and how it gets there. While the own player
// lives, or before it first joins, its own head. After a death it first
// stays on the crash for a moment, then shows the game while the next life
// waits: the player whose trail it hit while that one lives, else the
// leader, else the nearest; ← and → go from one to the next.

export const CRASH_VIEW_MS = 1200;
// A camera that changes from one watched player to another glides there in
// about this long.
export const GLIDE_MS = 250;

// The living players worth watching after the own death, each once, in
// this order: [{ id, role: 'killer' | 'leader' | 'nearest' }].
export function watchChoices(world) {
  const own = world.ownPlayer;
  const others = [...world.players.values()].filter((p) => p.alive && p.id !== world.ownId);
  const choices = [];
  const add = (player, role) => {
    if (player && !choices.some((c) => c.id === player.id)) choices.push({ id: player.id, role });
  };
  add(others.find((p) => p.id === world.lastDeath?.killer), 'killer');
  add(best(others, (p, q) => p.score > q.score || (p.score === q.score && p.id < q.id)), 'leader');
  if (own) {
    const distance = (p) => Math.hypot(p.x - own.x, p.y - own.y);
    add(best(others, (p, q) => distance(p) < distance(q)), 'nearest');
  }
  return choices;
}

const best = (list, better) => list.reduce((b, p) => (!b || better(p, b) ? p : b), null);

export class CameraFollow {
  constructor() {
    // The role chosen with ← →; null for the first there is.
    this.role = null;
  }

  // { id, role } of the player to follow at `now`; role null for the own.
  followed(world, now) {
    const own = world.ownPlayer;
    const death = world.lastDeath;
    if (!own || own.alive || !death || now - death.at < CRASH_VIEW_MS) {
      this.role = null;
      return { id: world.ownId, role: null };
    }
    const choices = watchChoices(world);
    return choices.find((c) => c.role === this.role) ?? choices[0] ?? { id: world.ownId, role: null };
  }

  // ← (-1) or → (+1): the previous or next of the watch choices.
  choose(world, now, delta) {
    const current = this.followed(world, now);
    if (current.role === null) return;
    const choices = watchChoices(world);
    const at = choices.findIndex((c) => c.id === current.id);
    this.role = choices[(at + delta + choices.length) % choices.length].role;
  }
}

// Where the camera is: exactly on the followed head, except for a short
// glide from one watched player to another. Back to the own head it cuts at
// once: a new life must never start off the screen.
export class CameraGlide {
  constructor() {
    this.at = [0, 0];
    this.following = null;
    this.glide = null;
  }

  move(target, follow, ownId, now) {
    if (!target) return this.at;
    if (follow !== this.following) this.glide = follow === ownId ? null : { from: this.at, at: now };
    this.following = follow;
    const progress = this.glide ? Math.min(1, (now - this.glide.at) / GLIDE_MS) : 1;
    if (progress >= 1) this.glide = null;
    const [fx, fy] = this.glide ? this.glide.from : [target.x, target.y];
    this.at = [fx + (target.x - fx) * progress, fy + (target.y - fy) * progress];
    return this.at;
  }
}
