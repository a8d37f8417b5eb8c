// Text of an agent's tool call as the approval centre shows it: every character
// that shows nothing, or shows something other than what a program reads, becomes a
// visible mark such as ⟨U+202E⟩, so that a direction control cannot make a command
// read as a comment and a zero-width or look-alike space cannot hide in a word. A run
// of such characters is one mark with its count (⟨U+200B ×2,000⟩), so that what is
// drawn stays bounded however many an agent puts in a row.

// Controls, format characters (direction controls, zero-width characters),
// private-use, unassigned and lone surrogate code points, default-ignorable code
// points, and every space or separator other than the plain space. Line feed, tab
// and the plain space are shown as they are.
const HIDDEN = /^[\p{Cc}\p{Cf}\p{Co}\p{Cn}\p{Cs}\p{Zs}\p{Zl}\p{Zp}\p{Default_Ignorable_Code_Point}]$/u;
const SHOWN_AS_IS = [0x20, 0x09, 0x0a];

// A text is looked at one code unit at a time against a table of the Basic
// Multilingual Plane, made once from the class above (a regular expression per
// character would take seconds over megabytes); the rare code points beyond it are
// asked of the class and remembered.
const PLAIN = 0;
const MARKED = 1;
const SURROGATE = 2;
let bmp: Uint8Array | null = null;
const beyondBmp = new Map<number, boolean>();

function bmpTable(): Uint8Array {
  if (bmp) return bmp;
  const table = new Uint8Array(0x10000);
  for (let unit = 0; unit < 0x10000; unit++) {
    if (unit >= 0xd800 && unit <= 0xdfff) table[unit] = SURROGATE;
    else if (HIDDEN.test(String.fromCharCode(unit))) table[unit] = MARKED;
  }
  for (const unit of SHOWN_AS_IS) table[unit] = PLAIN;
  bmp = table;
  return table;
}

function isHiddenBeyondBmp(codePoint: number): boolean {
  let hidden = beyondBmp.get(codePoint);
  if (hidden === undefined) {
    hidden = HIDDEN.test(String.fromCodePoint(codePoint));
    beyondBmp.set(codePoint, hidden);
  }
  return hidden;
}

// The code point at `at` (a lone surrogate as itself), its length in code units, and
// whether it is hidden.
interface Step {
  codePoint: number;
  length: 1 | 2;
  hidden: boolean;
}

function stepAt(table: Uint8Array, text: string, at: number): Step {
  const unit = text.charCodeAt(at);
  const kind = table[unit];
  if (kind !== SURROGATE) return { codePoint: unit, length: 1, hidden: kind === MARKED };
  const next = at + 1 < text.length ? text.charCodeAt(at + 1) : 0;
  if (unit <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) {
    const codePoint = 0x10000 + ((unit - 0xd800) << 10) + (next - 0xdc00);
    return { codePoint, length: 2, hidden: isHiddenBeyondBmp(codePoint) };
  }
  return { codePoint: unit, length: 1, hidden: true };
}

export type VisibleSegment = { text: string } | { mark: string; count: number };

const hex = (codePoint: number) => `U+${codePoint.toString(16).toUpperCase().padStart(4, '0')}`;
const grouped = (n: number) => n.toLocaleString('en-US');

// At most this many groups of one repeated character are named in one mark.
const NAMED_GROUPS = 4;

// The mark of one run: its characters as groups of one repeated character
// ("U+200B ×3"), the first few named, and how many there are in all when more follow.
class RunMark {
  private groups: [number, number][] = [];
  private more = false;
  count = 0;

  add(codePoint: number): void {
    this.count++;
    if (this.more) return;
    const last = this.groups[this.groups.length - 1];
    if (last && last[0] === codePoint) last[1]++;
    else if (this.groups.length < NAMED_GROUPS) this.groups.push([codePoint, 1]);
    else this.more = true;
  }

  text(): string {
    const named = this.groups.map(([codePoint, n]) => (n > 1 ? `${hex(codePoint)} ×${grouped(n)}` : hex(codePoint)));
    return `⟨${named.join(' ')}${this.more ? ` … ${grouped(this.count)} in all` : ''}⟩`;
  }
}

// The text in runs of plain text and marks, in order, one mark for each run of hidden
// characters. Only the first `limit` code units are looked at: a caller that draws a
// line of a few hundred characters never walks a text of megabytes.
export function visibleSegments(text: string, limit = Infinity): VisibleSegment[] {
  const table = bmpTable();
  const end = Math.min(text.length, limit);
  const segments: VisibleSegment[] = [];
  let plainFrom = 0;
  let run: RunMark | null = null;
  let at = 0;
  while (at < end) {
    const step = stepAt(table, text, at);
    if (step.hidden) {
      if (!run) {
        if (at > plainFrom) segments.push({ text: text.slice(plainFrom, at) });
        run = new RunMark();
      }
      run.add(step.codePoint);
    } else if (run) {
      segments.push({ mark: run.text(), count: run.count });
      run = null;
      plainFrom = at;
    }
    at += step.length;
  }
  if (run) segments.push({ mark: run.text(), count: run.count });
  else if (plainFrom < at) segments.push({ text: text.slice(plainFrom, at) });
  return segments;
}

// The text with its marks in place, as one string.
export function visibleText(text: string): string {
  return visibleSegments(text)
    .map((segment) => ('mark' in segment ? segment.mark : segment.text))
    .join('');
}

// How many hidden characters a text holds.
export function countHidden(text: string): number {
  const table = bmpTable();
  let count = 0;
  for (let at = 0; at < text.length; ) {
    const unit = text.charCodeAt(at);
    const kind = table[unit];
    if (kind === PLAIN) {
      at++;
    } else if (kind === MARKED) {
      count++;
      at++;
    } else {
      const step = stepAt(table, text, at);
      if (step.hidden) count++;
      at += step.length;
    }
  }
  return count;
}

// How many such characters a tool input holds, in its keys and texts at any depth.
export function hiddenCharacterCount(value: unknown): number {
  if (typeof value === 'string') return countHidden(value);
  if (Array.isArray(value)) return value.reduce<number>((sum, item) => sum + hiddenCharacterCount(item), 0);
  if (typeof value === 'object' && value !== null) {
    return Object.entries(value).reduce((sum, [key, item]) => sum + countHidden(key) + hiddenCharacterCount(item), 0);
  }
  return 0;
}
