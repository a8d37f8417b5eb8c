// Text of an agent's tool call as the approval centre shows it: every character
// that shows nothing, or shows something other than what a program reads, becomes a
// visible mark such as ⟨U+202E⟩, so that a direction control cannot make a command
// read as a comment and a zero-width or look-alike space cannot hide in a word.

// Controls, format characters (direction controls, zero-width characters),
// private-use, unassigned and lone surrogate code points, default-ignorable code
// points, and every space or separator other than the plain space. Line feed, tab
// and the plain space are shown as they are.
const HIDDEN = /[\p{Cc}\p{Cf}\p{Co}\p{Cn}\p{Cs}\p{Zs}\p{Zl}\p{Zp}\p{Default_Ignorable_Code_Point}]/gu;
const SHOWN_AS_IS = new Set([' ', '\t', '\n']);

export type VisibleSegment = { text: string } | { mark: string };

export function codePointMark(char: string): string {
  return `⟨U+${char.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0')}⟩`;
}

// The text in runs of plain text and marks, in order.
export function visibleSegments(text: string): VisibleSegment[] {
  const segments: VisibleSegment[] = [];
  let plainFrom = 0;
  for (const match of text.matchAll(HIDDEN)) {
    if (SHOWN_AS_IS.has(match[0])) continue;
    if (match.index > plainFrom) segments.push({ text: text.slice(plainFrom, match.index) });
    segments.push({ mark: codePointMark(match[0]) });
    plainFrom = match.index + match[0].length;
  }
  if (plainFrom < text.length) segments.push({ text: text.slice(plainFrom) });
  return segments;
}

// The text with its marks in place, as one string.
export function visibleText(text: string): string {
  return visibleSegments(text)
    .map((segment) => ('mark' in segment ? segment.mark : segment.text))
    .join('');
}

function countInText(text: string): number {
  let count = 0;
  for (const match of text.matchAll(HIDDEN)) if (!SHOWN_AS_IS.has(match[0])) count++;
  return count;
}

// How many such characters a tool input holds, in its keys and texts at any depth.
export function hiddenCharacterCount(value: unknown): number {
  if (typeof value === 'string') return countInText(value);
  if (Array.isArray(value)) return value.reduce<number>((sum, item) => sum + hiddenCharacterCount(item), 0);
  if (typeof value === 'object' && value !== null) {
    return Object.entries(value).reduce((sum, [key, item]) => sum + countInText(key) + hiddenCharacterCount(item), 0);
  }
  return 0;
}
