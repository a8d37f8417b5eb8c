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

export function matchingNames(names: readonly string[], prefix: string): string[] {
  const wanted = prefix.toLowerCase();
  return names.filter((name) => name.toLowerCase().startsWith(wanted));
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
