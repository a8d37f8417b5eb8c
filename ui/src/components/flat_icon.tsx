// Icons drawn as the background image of a span instead of an inline <svg>. The
// board shows every card at once, and the browser paints each inline <svg> apart
// from the card around it (it scales its own drawing), so one cursor move made it
// re-layer and repaint hundreds of pieces; a background image is a single draw
// inside its element. The icons that repeat on every row and card use this.
import type { LucideIconData } from '@lucide/icons';
import { buildLucideDataUri } from '@lucide/icons/build';

// A colour of the page's theme, named by its custom property ("--red"): an image
// cannot take the colour of the text around it, so the icon is drawn in it.
export type ThemeTone = `--${string}`;

// The muted text colour, for a page whose style sheet has not been applied.
const UNSTYLED_COLOR = '#a1a1aa';

const toneColors = new Map<ThemeTone, string>();
// By icon, then by colour and size: a handful of images serve every row and card.
const iconUrls = new WeakMap<LucideIconData, Map<string, string>>();

function colorOf(tone: ThemeTone): string {
  const known = toneColors.get(tone);
  if (known) return known;
  const value = getComputedStyle(document.documentElement).getPropertyValue(tone).trim();
  // Not kept while unresolved: the style sheet may simply not be applied yet.
  if (!value) return UNSTYLED_COLOR;
  toneColors.set(tone, value);
  return value;
}

function iconUrl(icon: LucideIconData, color: string, size: number): string {
  let drawn = iconUrls.get(icon);
  if (drawn === undefined) {
    drawn = new Map();
    iconUrls.set(icon, drawn);
  }
  const key = `${color}|${size}`;
  let url = drawn.get(key);
  if (url === undefined) {
    url = buildLucideDataUri(icon, { color, size });
    drawn.set(key, url);
  }
  return url;
}

interface FlatIconProps {
  icon: LucideIconData;
  tone: ThemeTone;
  size?: number;
  className?: string;
  // Read out as an image of that name; without one the icon is decoration.
  label?: string;
}

export function FlatIcon({ icon, tone, size = 14, className, label }: FlatIconProps) {
  const style = { width: size, height: size, backgroundImage: `url("${iconUrl(icon, colorOf(tone), size)}")` };
  const naming = label === undefined ? { 'aria-hidden': true } : { role: 'img', 'aria-label': label };
  return <span className={className === undefined ? 'flat-icon' : `flat-icon ${className}`} style={style} {...naming} />;
}
