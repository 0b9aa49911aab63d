import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { contrastRatio, needsOutline, readableAsText } from '../../client/js/colors.js';
import { BACKGROUND } from '../../client/js/render.js';

test('contrast ratios as WCAG 2 computes them', () => {
  assert.equal(contrastRatio('#000000', '#ffffff'), 21);
  assert.equal(contrastRatio('#777777', '#777777'), 1);
  assert.ok(Math.abs(contrastRatio('#767676', '#ffffff') - 4.54) < 0.01);
});

test('every text colour of the page reads on its backgrounds (4.5:1)', () => {
  const css = fs.readFileSync(new URL('../../client/style.css', import.meta.url), 'utf8');
  const palette = Object.fromEntries([...css.matchAll(/--([a-z-]+):\s*(#[0-9a-f]{6});/g)].map((m) => [m[1], m[2]]));
  const pairs = [
    ['text', 'field'],
    ['text', 'panel'],
    ['text-dim', 'field'],
    ['text-dim', 'panel'],
    ['warn', 'field'],
    ['warn', 'panel'],
    ['danger', 'field'],
    ['danger', 'panel'],
  ];
  for (const [fg, bg] of pairs) {
    const ratio = contrastRatio(palette[fg], palette[bg]);
    assert.ok(ratio >= 4.5, `--${fg} on --${bg}: ${ratio.toFixed(2)}`);
  }
  assert.ok(contrastRatio('#ffffff', palette.lost) >= 4.5, 'white on --lost');
  assert.equal(palette.field, BACKGROUND, 'the page and the canvas share the field colour');
});

test('dark player colours get an outline, and labels in a light colour where the player colour reads badly as text', () => {
  const cases = [
    ['#0000ff', true, false],
    ['#4000ff', true, false],
    ['#8c00ff', false, false],
    ['#ff0000', false, true],
    ['#00ff07', false, true],
    ['#ffff00', false, true],
  ];
  for (const [color, outlined, readable] of cases) {
    assert.equal(needsOutline(color, BACKGROUND), outlined, color);
    assert.equal(readableAsText(color, BACKGROUND), readable, color);
  }
});
