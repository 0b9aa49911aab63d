// What the field shows of each head besides its disc: how strongly a dead
// one is still drawn, and which names fit. A crowd's names would run into
// each other and under the notices and the scoreboard, so a name goes up
// only where it is clear of the HUD and of the names already placed, the
// most useful first: the own, the killer's, the leaders', then the nearest.

// A dead head and its name fade out over this long.
export const DEAD_FADE_MS = 1500;
const DEAD_ALPHA = 0.4;
const LEADERS = 3;

// 1 for a living head; a dead one starts dimmed and fades to nothing.
export function headOpacity(player, now) {
  if (player.alive) return 1;
  if (player.diedAt === null || player.diedAt === undefined) return 0;
  return DEAD_ALPHA * Math.max(0, 1 - (now - player.diedAt) / DEAD_FADE_MS);
}

// `heads`: [{ id, x, y, score, alive }] in screen coordinates; `centre`:
// the screen point the camera is on. The heads in the order their names are
// offered a place.
export function labelOrder(heads, { ownId, killer, centre }) {
  const leaders = heads
    .filter((h) => h.alive)
    .sort((a, b) => b.score - a.score || a.id - b.id)
    .slice(0, LEADERS)
    .map((h) => h.id);
  const rank = (h) => {
    if (h.id === ownId) return -3;
    if (h.id === killer) return -2;
    const leader = leaders.indexOf(h.id);
    return leader >= 0 ? -1 + leader / LEADERS : Math.hypot(h.x - centre.x, h.y - centre.y);
  };
  return heads.map((h) => ({ h, r: rank(h) })).sort((a, b) => a.r - b.r).map(({ h }) => h);
}

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// Of `labels` ({ id, box }, in the order of labelOrder), the ids whose box
// is clear of `keepClear` (rectangles) and of every box placed before it.
export function placeLabels(labels, keepClear) {
  const placed = [];
  const shown = new Set();
  for (const { id, box } of labels) {
    if (keepClear.some((r) => overlaps(box, r)) || placed.some((b) => overlaps(box, b))) continue;
    placed.push(box);
    shown.add(id);
  }
  return shown;
}
