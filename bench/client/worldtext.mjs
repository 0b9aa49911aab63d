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

export function snapshotText(pointCount, seed = 1) {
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
      points.push(`[${coordinateText(x)},${coordinateText(y)}]`);
      heading += turn;
      x += 3.77 * Math.cos(heading);
      y += 3.77 * Math.sin(heading);
    }
    const hue = Math.floor(random() * 0xffffff).toString(16).padStart(6, '0');
    trails.push(`{id:${id},color:'#${hue}',blockX:${Math.floor(x / 400)},blockY:${Math.floor(y / 400)},p:[${points.join(',')}]}`);
    made += n;
  }
  return `({newTrails: [${trails.join(',')}]})`;
}
