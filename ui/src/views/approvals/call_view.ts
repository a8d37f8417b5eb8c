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

export interface Excerpt {
  lines: BoxLine[];
  hiddenLines: number; // lines of which nothing is shown
  hiddenChars: number; // characters not shown, line breaks included
}

// What the compact card shows of a box: at most this many lines and characters.
export const COMPACT = { lines: 10, chars: 500 };

// The first lines of a box within the limits, the last one cut when the characters
// run out; characters are counted as code points.
export function excerpt(lines: BoxLine[], limits: { lines: number; chars: number } = COMPACT): Excerpt {
  const lengths = lines.map((line) => Array.from(line.text).length);
  const total = lengths.reduce((sum, length) => sum + length, 0) + Math.max(0, lines.length - 1);
  const shown: BoxLine[] = [];
  let budget = limits.chars;
  let shownChars = 0;
  for (const [index, line] of lines.entries()) {
    if (shown.length === limits.lines || budget <= 0) break;
    const breakBefore = index > 0 ? 1 : 0;
    if (lengths[index] > budget) {
      shown.push({ ...line, text: Array.from(line.text).slice(0, budget).join('') });
      shownChars += breakBefore + budget;
      break;
    }
    shown.push(line);
    shownChars += breakBefore + lengths[index];
    budget -= lengths[index] + 1;
  }
  return { lines: shown, hiddenLines: lines.length - shown.length, hiddenChars: total - shownChars };
}
