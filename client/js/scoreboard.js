// Which rows the scoreboard shows: the best ten, and the player's own row
// with its rank wherever it stands, so the own score is never out of sight.

export const TOP_ROWS = 10;

// Ordered by score, ties by id; players with equal scores share a rank (1,
// 2, 2, 4). `own` marks the player's row; `apart` marks an own row shown
// below the top rows rather than among them. `life` is a living player's
// points since it was seen coming to life (null while dead or unknown): scores
// add up over all lives, so the total alone favours those who stayed long.
export function scoreboardRows(players, ownId, top = TOP_ROWS) {
  const sorted = [...players].sort((a, b) => b.score - a.score || a.id - b.id);
  const rows = [];
  let rank = 0;
  sorted.forEach((p, i) => {
    if (i === 0 || p.score !== sorted[i - 1].score) rank = i + 1;
    const own = p.id === ownId;
    if (i >= top && !own) return;
    const life = p.alive && Number.isFinite(p.lifeStartScore) ? p.score - p.lifeStartScore : null;
    rows.push({ id: p.id, rank, score: p.score, life, name: p.name ?? null, color: p.color, alive: p.alive, own, apart: i >= top });
  });
  return rows;
}
