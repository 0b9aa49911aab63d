// Contrast, as WCAG 2 defines it, so that every player colour stays visible
// on the dark field and every text stays readable.

export function luminance(hex) {
  const channel = (i) => {
    const c = parseInt(hex.slice(i, i + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

export function contrastRatio(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// WCAG's least contrast for graphics that must be made out, and for text.
export const GRAPHIC_CONTRAST = 3;
export const TEXT_CONTRAST = 4.5;

// Whether a player colour needs a light outline to stand out on `background`.
export const needsOutline = (color, background) => contrastRatio(color, background) < GRAPHIC_CONTRAST;

// Whether text in a player colour reads on `background`.
export const readableAsText = (color, background) => contrastRatio(color, background) >= TEXT_CONTRAST;
