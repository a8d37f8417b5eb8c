// How the review panel reads a diff: the colour of each line by how it starts,
// the colour of a file's git status letter, and the "n files changed" count.

export type DiffLineTone = 'added' | 'removed' | 'hunk' | 'meta' | 'plain';

// File headers ("+++", "---", "diff ", "index ") are muted, so that a new file's
// "+++ b/…" line is not taken for an added line.
export function diffLineTone(line: string): DiffLineTone {
  if (line.startsWith('+++') || line.startsWith('---') || line.startsWith('diff ') || line.startsWith('index ')) {
    return 'meta';
  }
  if (line.startsWith('+')) return 'added';
  if (line.startsWith('-')) return 'removed';
  if (line.startsWith('@@')) return 'hunk';
  return 'plain';
}

// The diff's lines; the line break that ends the text opens no line of its own.
export function diffLines(diff: string): string[] {
  return (diff.endsWith('\n') ? diff.slice(0, -1) : diff).split('\n');
}

export type StatusTone = 'added' | 'removed' | 'modified' | 'other';

const STATUS_TONES: Record<string, StatusTone> = { A: 'added', D: 'removed', M: 'modified' };

export function statusTone(letter: string): StatusTone {
  return STATUS_TONES[letter] ?? 'other';
}

export function filesChangedText(count: number): string {
  return `${count} file${count === 1 ? '' : 's'} changed`;
}
