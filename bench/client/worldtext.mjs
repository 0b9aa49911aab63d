// Trail snapshots as the server writes them, generated: trails of 28 to 45
// points 3.77 display units apart (a stretch between two gaps), wandering
// in random directions over a square that grows with the point count, with
// coordinates written the server's way (six significant digits, 1e+06 form
// from a million on).

// C's %g with six significant digits, as the server formats coordinates.
export function coordinateText(value) {
  if (value === 0) return '0';
  const [mantissa, exponentText] = Math.abs(value).toExponential(5).split('e');
  const exponent = Number(exponentText);
  const sign = value < 0 ? '-' : '';
  if (exponent < -4 || exponent >= 6) {
    const digits = mantissa.replace(/\.?0+$/, '');
    return `${sign}${digits}e${exponent < 0 ? '-' : '+'}${String(Math.abs(exponent)).padStart(2, '0')}`;
  }
  return sign + String(Number(Math.abs(value).toPrecision(6)));
}

function lcg(seed) {
  let s = seed;
  return () => (s = (s * 1103515245 + 12345) % 2147483648) / 2147483648;
}

// Trails of pointCount points in all: { id, hue ('rrggbb'), points: [[x, y], …] } in display
// units. The same seed gives the same trails to both protocols' encodings.
export function generatedTrails(pointCount, seed = 1) {
  const random = lcg(seed);
  const side = Math.sqrt(pointCount) * 40;
  const trails = [];
  let id = 1;
  for (let made = 0; made < pointCount; id++) {
    const n = Math.min(pointCount - made, 28 + Math.floor(random() * 18));
    let x = (random() - 0.5) * side;
    let y = (random() - 0.5) * side;
    let heading = random() * 2 * Math.PI;
    const turn = (random() - 0.5) * 0.2;
    const points = [];
    for (let i = 0; i < n; i++) {
      points.push([x, y]);
      heading += turn;
      x += 3.77 * Math.cos(heading);
      y += 3.77 * Math.sin(heading);
    }
    const hue = Math.floor(random() * 0xffffff).toString(16).padStart(6, '0');
    trails.push({ id, hue, points, end: [x, y] });
    made += n;
  }
  return trails;
}

export function snapshotText(pointCount, seed = 1) {
  const trails = generatedTrails(pointCount, seed).map(({ id, hue, points, end: [x, y] }) => {
    const p = points.map(([px, py]) => `[${coordinateText(px)},${coordinateText(py)}]`);
    return `{id:${id},color:'#${hue}',blockX:${Math.floor(x / 400)},blockY:${Math.floor(y / 400)},p:[${p.join(',')}]}`;
  });
  return `({newTrails: [${trails.join(',')}]})`;
}
