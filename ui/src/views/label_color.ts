// A label's colour as the page draws it. Colours come from the store, from peers
// and from issue trackers, and go into a style: only a hex colour (#rgb or
// #rrggbb) is used as it is, anything else is drawn in the fallback colour.
const HEX_COLOR = /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i;

export function labelColor(color: string | null | undefined, fallback: string): string {
  return typeof color === 'string' && HEX_COLOR.test(color) ? color : fallback;
}
