// Whom the camera follows. While the own player lives, or before it first
// joins, its own head. After a death it first stays on the crash for a
// moment, then follows the player whose trail it hit while that one lives,
// else the leader among the living, so that the wait for the next life
// shows the game.

export const CRASH_VIEW_MS = 1200;

export function followedId(world, now) {
  const own = world.ownPlayer;
  const death = world.lastDeath;
  if (!own || own.alive || !death || now - death.at < CRASH_VIEW_MS) return world.ownId;
  const killer = world.players.get(death.killer);
  if (killer?.alive && killer.id !== own.id) return killer.id;
  let leader = null;
  for (const p of world.players.values()) {
    if (!p.alive || p.id === own.id) continue;
    if (!leader || p.score > leader.score || (p.score === leader.score && p.id < leader.id)) leader = p;
  }
  return leader ? leader.id : world.ownId;
}
