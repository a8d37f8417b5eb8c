// Directory completion over a text of one path per line: the line that holds the
// caret is split at its last "/" into the folder to list and the prefix of the
// name, and an accepted name replaces what follows that slash.

export interface LineSpan {
  start: number;
  end: number;
  line: string;
}

// The line holding the caret, from just after the line break before it to the next one.
export function currentLine(text: string, caret: number): LineSpan {
  const start = text.lastIndexOf('\n', caret - 1) + 1;
  const next = text.indexOf('\n', caret);
  const end = next < 0 ? text.length : next;
  return { start, end, line: text.slice(start, end) };
}

export interface CompletionRequest {
  // The folder to list: up to and including the last "/", or "~" for a bare name.
  directory: string;
  prefix: string;
}

// Only the forward slash separates; a backslash is an ordinary character here.
export function completionRequest(line: string): CompletionRequest | null {
  const trimmed = line.trim();
  if (trimmed === '') return null;
  const slash = trimmed.lastIndexOf('/');
  const directory = trimmed.slice(0, slash + 1);
  return { directory: directory === '' ? '~' : directory, prefix: trimmed.slice(slash + 1) };
}

// A repository is a folder: only folders (listed with a trailing "/") are offered.
export function matchingFolders(names: readonly string[], prefix: string): string[] {
  const wanted = prefix.toLowerCase();
  return names.filter((name) => name.endsWith('/') && name.toLowerCase().startsWith(wanted));
}

interface Edges {
  top: number;
  bottom: number;
}

const LIST_MARGIN_PX = 8;
const LIST_MIN_PX = 100;
const LIST_MAX_PX = 300;

// Where the suggestion list hangs so that it stays inside `bounds` (its dialog):
// below the field when there is room for it there, else on the side with more
// room, as tall as that room allows (at most 300 pixels).
export function listPlacement(field: Edges, bounds: Edges): { above: boolean; maxHeight: number } {
  const below = bounds.bottom - field.bottom - LIST_MARGIN_PX;
  const above = field.top - bounds.top - LIST_MARGIN_PX;
  const onTop = below < LIST_MIN_PX && above > below;
  return { above: onTop, maxHeight: Math.max(0, Math.min(LIST_MAX_PX, onTop ? above : below)) };
}

// The text with the current line's last segment replaced by the name, and the
// caret at the end of that line.
export function acceptName(text: string, caret: number, name: string): { text: string; caret: number } {
  const { start, end, line } = currentLine(text, caret);
  const newLine = line.slice(0, line.lastIndexOf('/') + 1) + name;
  return { text: text.slice(0, start) + newLine + text.slice(end), caret: start + newLine.length };
}

// The non-blank lines, trimmed.
export function pathLines(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '');
}
