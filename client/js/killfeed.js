// The kill feed: the last few deaths in a line each ("Anna hit Bo’s
// trail", "Cid strayed too far"), each fading out a while after it came.

// A line stays this long, fading out over the last FADE_MS of it.
export const FEED_MS = 6000;
const FADE_MS = 1500;

// A death of World.deaths in words; `ownId` is told as "You".
export function deathLine(death, ownId) {
  const own = death.id === ownId;
  const who = own ? 'You' : death.name;
  if (death.cause === 'herd') return `${who} strayed too far`;
  if (death.cause !== 'wall') return `${who} ${own ? 'are' : 'is'} out`;
  if (death.killer === null) return `${who} hit a trail`;
  if (death.killer === death.id) return `${who} hit ${own ? 'your' : 'their'} own trail`;
  if (death.killer === ownId) return `${who} hit your trail`;
  return `${who} hit ${death.killerName}’s trail`;
}

// The lines to show at `now`, oldest first: { key, text, opacity }.
export function feedLines(deaths, ownId, now) {
  return deaths
    .filter((d) => now - d.at < FEED_MS)
    .map((d) => ({
      key: `${d.id}@${d.at}`,
      text: deathLine(d, ownId),
      opacity: Math.min(1, (FEED_MS - (now - d.at)) / FADE_MS),
    }));
}
