// The server's arithmetic that a client of the event protocol repeats:
// how a head turns and moves in a step, how a world coordinate reads in
// display units, and the check value of a step (docs/protocol.md).

const DT = Math.fround(0.029);
const TURN = DT * 3.14;
const STEP = Math.fround(DT * 13000);
export const HERD_DISTANCE = 80000;

// Whole world units along one axis for a direction component: single
// precision where the server uses it, double elsewhere.
const wholeUnits = (component) => Math.floor(Math.fround(Math.fround(component) * STEP + 0.5));

// Moves a living player by one step, as Player::move does.
export function move(player) {
  if (player.left) player.heading = Math.fround(player.heading - TURN);
  if (player.right) player.heading = Math.fround(player.heading + TURN);
  player.x += wholeUnits(Math.cos(player.heading));
  player.y += wholeUnits(Math.sin(player.heading));
}

export const cellOf = (worldValue) => Math.floor(worldValue / 40000);

// 0.01 in single precision is 10737418 / 2^30, so a world value times it
// is exact, and rounding it to six significant digits is integer work.
const FACTOR = 10737418;
const TWO30 = 2 ** 30;
const POW10 = Array.from({ length: 9 }, (_, k) => 10 ** k);
// LOWER[d]: the least scaled value that shows d digits after the point;
// a world value of 1 (0.01 in display units) shows eight.
const LOWER = Array.from({ length: 9 }, (_, d) => 10 ** (5 - d) * TWO30);
const EXACT_LIMIT = 1e8;

// A world coordinate as the text protocol writes it and a parser reads it
// back: the same Number, bit for bit.
export function displayUnits(worldValue) {
  const magnitude = Math.abs(worldValue);
  if (magnitude === 0) return 0;
  if (magnitude >= EXACT_LIMIT) return Number((worldValue * 0.009999999776482582).toPrecision(6));
  const scaled = magnitude * FACTOR; // the display value times 2^30, exact
  // Digits after the point: the scaled value times 10^digits lies in
  // [10^5, 10^6) · 2^30. A comparison or two for most values, and cheaper
  // than a logarithm: a big world state has two million of them.
  let digits = 0;
  while (scaled < LOWER[digits]) digits++;
  const n = scaled * POW10[digits];
  let q = Math.floor(n / TWO30);
  const r = n - q * TWO30;
  if (r > TWO30 / 2 || (r === TWO30 / 2 && q % 2 === 1)) q++;
  const value = q / POW10[digits];
  return worldValue < 0 ? -value : value;
}

// The check value over the players (docs/protocol.md, Check value).
export function checkValue(players) {
  let sum = 0;
  for (const p of players) {
    let h = 0x811c9dc5;
    for (const word of [p.id >>> 0, p.x >>> 0, Math.floor(p.x / 4294967296) >>> 0, p.y >>> 0, Math.floor(p.y / 4294967296) >>> 0, p.alive ? 1 : 0, p.score >>> 0]) {
      h = Math.imul(h ^ word, 0x01000193);
    }
    h ^= h >>> 16;
    h = Math.imul(h, 0x85ebca6b);
    h ^= h >>> 13;
    sum = (sum + (h >>> 0)) >>> 0;
  }
  return sum;
}
