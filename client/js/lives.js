// A life as the death screen tells it: its length in words, and the best
// life so far, kept in the browser's storage across visits.

export const BEST_LIFE_KEY = 'grellow.bestLife';

// "0.4 s", "12 s", "3 min 05 s".
export function lifeLength(ms) {
  const seconds = Math.max(0, ms) / 1000;
  if (seconds < 10) return `${seconds.toFixed(1)} s`;
  if (seconds < 60) return `${Math.floor(seconds)} s`;
  const minutes = Math.floor(seconds / 60);
  return `${minutes} min ${String(Math.floor(seconds % 60)).padStart(2, '0')} s`;
}

// More points is better; of equal points, the longer life.
export const betterLife = (a, b) => !b || a.points > b.points || (a.points === b.points && a.ms > b.ms);

export class BestLife {
  constructor(storage) {
    this.storage = storage;
    this.best = this.read();
  }

  read() {
    try {
      const best = JSON.parse(this.storage?.getItem(BEST_LIFE_KEY) ?? 'null');
      return Number.isFinite(best?.points) && Number.isFinite(best?.ms) ? { points: best.points, ms: best.ms } : null;
    } catch {
      return null; // blocked or spoilt storage: no best yet
    }
  }

  // Keeps `life` ({ points, ms }) when it beats the best; says whether it did.
  offer(life) {
    if (!betterLife(life, this.best)) return false;
    this.best = { points: life.points, ms: life.ms };
    try {
      this.storage?.setItem(BEST_LIFE_KEY, JSON.stringify(this.best));
    } catch {
      // Not kept past this visit.
    }
    return true;
  }
}
