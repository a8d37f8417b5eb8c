// What the approval card lays out for a tool call: every argument the tool will
// use, in boxes of lines. A Bash call shows its command as the shell reads it (line
// breaks as breaks), a Write its file and content, an Edit or MultiEdit its file and
// its old and new text as a line diff; whatever else the input holds follows as
// JSON, and a tool the card does not know shows its whole input as JSON, where
// quoting keeps one argument from posing as another. The card's first view shows a
// compact excerpt of each box and says how much of it is hidden.

export type LineTone = 'plain' | 'same' | 'removed' | 'added' | 'note';

export interface BoxLine {
  text: string;
  tone: LineTone;
}

export interface CallBox {
  label: string;
  lines: BoxLine[];
}

type Fields = Record<string, unknown>;

const isText = (value: unknown): value is string => typeof value === 'string';
const isFields = (value: unknown): value is Fields => typeof value === 'object' && value !== null && !Array.isArray(value);

// A text's lines, exactly: a line break at the end opens an empty last line, since
// a path or command that ends in one is not the one without it.
const splitLines = (text: string): string[] => (text === '' ? [] : text.split('\n'));

const textLines = (text: string): BoxLine[] => splitLines(text).map((line) => ({ text: line, tone: 'plain' }));

const textBox = (label: string, text: string): CallBox => ({ label, lines: textLines(text) });

const jsonBox = (label: string, value: unknown): CallBox => ({
  label,
  lines: textLines(JSON.stringify(value, null, 2) ?? 'null'),
});

// Beyond this many cells the middle of a diff is shown as all removed, then all
// added, rather than spend the time on matching its lines.
const MATCH_LIMIT = 250_000;

// The lines of `before` and `after` as a diff: unchanged lines once, removed lines,
// added lines. Every line of both texts is in it exactly once or as unchanged.
export function lineDiff(before: string, after: string): BoxLine[] {
  const a = splitLines(before);
  const b = splitLines(after);
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
  }
  const same = (text: string): BoxLine => ({ text, tone: 'same' });
  const removed = (text: string): BoxLine => ({ text, tone: 'removed' });
  const added = (text: string): BoxLine => ({ text, tone: 'added' });
  const middle = middleDiff(a.slice(start, endA), b.slice(start, endB), { same, removed, added });
  return [...a.slice(0, start).map(same), ...middle, ...a.slice(endA).map(same)];
}

type Makers = Record<'same' | 'removed' | 'added', (text: string) => BoxLine>;

// The longest common subsequence of the two line lists, walked from the front.
function middleDiff(a: string[], b: string[], make: Makers): BoxLine[] {
  if (a.length * b.length > MATCH_LIMIT) return [...a.map(make.removed), ...b.map(make.added)];
  const width = b.length + 1;
  // common[i * width + j]: length of the common subsequence of a[i..] and b[j..].
  const common = new Uint32Array((a.length + 1) * width);
  for (let i = a.length - 1; i >= 0; i--) {
    for (let j = b.length - 1; j >= 0; j--) {
      common[i * width + j] =
        a[i] === b[j] ? common[(i + 1) * width + j + 1] + 1 : Math.max(common[(i + 1) * width + j], common[i * width + j + 1]);
    }
  }
  const lines: BoxLine[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    if (a[i] === b[j]) {
      lines.push(make.same(a[i]));
      i++;
      j++;
    } else if (common[(i + 1) * width + j] >= common[i * width + j + 1]) {
      lines.push(make.removed(a[i++]));
    } else {
      lines.push(make.added(b[j++]));
    }
  }
  return [...lines, ...a.slice(i).map(make.removed), ...b.slice(j).map(make.added)];
}

interface OneEdit {
  old_string: string;
  new_string: string;
  replace_all?: boolean;
}

const EDIT_KEYS = new Set(['old_string', 'new_string', 'replace_all']);

// An edit of MultiEdit whose every key the card shows.
function isOneEdit(value: unknown): value is OneEdit {
  return (
    isFields(value) &&
    isText(value.old_string) &&
    isText(value.new_string) &&
    (value.replace_all === undefined || typeof value.replace_all === 'boolean') &&
    Object.keys(value).every((key) => EDIT_KEYS.has(key))
  );
}

const note = (text: string): BoxLine => ({ text, tone: 'note' });

// An edit's diff, under a heading that numbers it among several and says when it
// replaces every occurrence.
function editLines(edit: OneEdit, place: { index: number; of: number } | null): BoxLine[] {
  const every = edit.replace_all === true;
  const heading = place ? `Edit ${place.index + 1} of ${place.of}${every ? ', every occurrence' : ''}` : every ? 'Every occurrence' : null;
  const lines = lineDiff(edit.old_string, edit.new_string);
  return heading === null ? lines : [note(heading), ...lines];
}

// The boxes of the keys the tool's own layout shows, then the input's other keys as
// JSON ("Other arguments").
function withRest(input: Fields, shown: string[], boxes: CallBox[]): CallBox[] {
  const rest = Object.entries(input).filter(([key]) => !shown.includes(key));
  return rest.length === 0 ? boxes : [...boxes, jsonBox('Other arguments', Object.fromEntries(rest))];
}

// The card's boxes for a call, which together hold every argument of its input.
export function callBoxes(toolName: string, input: unknown): CallBox[] {
  if (isFields(input)) {
    const { command, file_path: file, content, old_string: before, new_string: after, replace_all: every, edits } = input;
    if (toolName === 'Bash' && isText(command)) return withRest(input, ['command'], [textBox('Command', command)]);
    if (toolName === 'Write' && isText(file) && isText(content)) {
      return withRest(input, ['file_path', 'content'], [textBox('File', file), textBox('Content', content)]);
    }
    const edit = { old_string: before, new_string: after, replace_all: every };
    if (toolName === 'Edit' && isText(file) && isOneEdit(edit)) {
      const shown = ['file_path', 'old_string', 'new_string', 'replace_all'];
      return withRest(input, shown, [textBox('File', file), { label: 'Change', lines: editLines(edit, null) }]);
    }
    if (toolName === 'MultiEdit' && isText(file) && Array.isArray(edits) && edits.every(isOneEdit)) {
      const changes = edits.flatMap((one, index) => editLines(one, { index, of: edits.length }));
      return withRest(input, ['file_path', 'edits'], [textBox('File', file), { label: 'Changes', lines: changes }]);
    }
  }
  return [jsonBox('Input', input)];
}

// Where in a box a stretch of it begins: a line, and a code unit within it (never
// inside a surrogate pair).
export interface Position {
  line: number;
  offset: number;
}

export interface Excerpt {
  lines: BoxLine[];
  hiddenLines: number; // lines after the excerpt of which nothing is shown
  hiddenChars: number; // characters after the excerpt not shown, line breaks included
  next: Position | null; // where what is not shown begins; null when the excerpt reaches the end
}

// What the compact card shows of a box: at most this many lines and characters.
export const COMPACT = { lines: 10, chars: 500 };
// What the whole view shows at a time; a longer box is read part by part, so that
// what is drawn stays bounded however large the call.
export const PART = { lines: 1_000, chars: 20_000 };

// Code points of a text, walked without building an array of them.
function codePoints(text: string, from = 0, to = text.length): number {
  let count = 0;
  for (let at = from; at < to; at++) {
    const unit = text.charCodeAt(at);
    if (unit < 0xd800 || unit > 0xdbff || at + 1 >= to) count++;
    else {
      const next = text.charCodeAt(at + 1);
      if (next >= 0xdc00 && next <= 0xdfff) at++;
      count++;
    }
  }
  return count;
}

// The code unit `count` code points on from `from` (or the text's end).
function advance(text: string, from: number, count: number): number {
  let at = from;
  for (let left = count; left > 0 && at < text.length; left--) {
    const unit = text.charCodeAt(at);
    const pair = unit >= 0xd800 && unit <= 0xdbff && at + 1 < text.length;
    at += pair && text.charCodeAt(at + 1) >= 0xdc00 && text.charCodeAt(at + 1) <= 0xdfff ? 2 : 1;
  }
  return at;
}

// The characters of a box before each line, the line break before it included,
// measured once per box: every excerpt of it then costs only what it shows.
const measures = new WeakMap<BoxLine[], Float64Array>();

function charsBefore(lines: BoxLine[]): Float64Array {
  let before = measures.get(lines);
  if (!before) {
    before = new Float64Array(lines.length + 1);
    for (let index = 0; index < lines.length; index++) {
      before[index + 1] = before[index] + codePoints(lines[index].text) + (index + 1 < lines.length ? 1 : 0);
    }
    measures.set(lines, before);
  }
  return before;
}

// The lines of a box from `from` within the limits, the last one cut when the
// characters run out; characters are counted as code points.
export function excerpt(
  lines: BoxLine[],
  limits: { lines: number; chars: number } = COMPACT,
  from: Position = { line: 0, offset: 0 },
): Excerpt {
  const before = charsBefore(lines);
  const total = before[lines.length];
  const shown: BoxLine[] = [];
  let budget = limits.chars;
  let next: Position | null = null;
  for (let index = from.line; index < lines.length; index++) {
    const line = lines[index];
    const start = index === from.line ? from.offset : 0;
    if (shown.length === limits.lines || budget <= 0) {
      next = { line: index, offset: start };
      break;
    }
    if (index > from.line) budget--; // the line break before it
    const end = advance(line.text, start, budget);
    shown.push(start === 0 && end === line.text.length ? line : { ...line, text: line.text.slice(start, end) });
    budget -= codePoints(line.text, start, end);
    if (end < line.text.length) {
      next = { line: index, offset: end };
      break;
    }
  }
  if (next === null) return { lines: shown, hiddenLines: 0, hiddenChars: 0, next };
  // From the end of what is shown: a line that begins the rest brings its line break.
  const shownUpTo =
    next.offset > 0 ? before[next.line] + codePoints(lines[next.line].text, 0, next.offset) : Math.max(0, before[next.line] - 1);
  const hiddenChars = total - shownUpTo;
  const hiddenLines = lines.length - next.line - (next.offset > 0 ? 1 : 0);
  return { lines: shown, hiddenLines, hiddenChars, next };
}
