// Which rows the scoreboard shows: the best ten, and the player's own row
// with its rank wherever it stands, so the own score is never out of sight.

export const TOP_ROWS = 10;

// Ordered by score, ties by id; players with equal scores share a rank (1,
// 2, 2, 4). `own` marks the player's row; `apart` marks an own row shown
// below the top rows rather than among them.
export function scoreboardRows(players, ownId, top = TOP_ROWS) {
  const sorted = [...players].sort((a, b) => b.score - a.score || a.id - b.id);
  const rows = [];
  let rank = 0;
  sorted.forEach((p, i) => {
    if (i === 0 || p.score !== sorted[i - 1].score) rank = i + 1;
    const own = p.id === ownId;
    if (i < top || own) rows.push({ id: p.id, rank, score: p.score, color: p.color, alive: p.alive, own, apart: i >= top });
  });
  return rows;
}
