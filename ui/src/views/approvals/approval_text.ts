// What the approval centre says about a queued tool request: the one line it
// will touch, what an "allow always" answer lets pass, how much of a long argument
// the compact card hides, and the band of its AI safety rating.

const isText = (value: unknown): value is string => typeof value === 'string';

// A Bash request's command; for any other tool the first of its path, address or
// pattern that is text; null when there is none.
export function approvalTarget(toolName: string, toolInput: unknown): string | null {
  if (typeof toolInput !== 'object' || toolInput === null) return null;
  const input = toolInput as Record<string, unknown>;
  if (toolName === 'Bash') return isText(input.command) ? input.command : null;
  for (const key of ['file_path', 'path', 'url', 'pattern']) {
    if (isText(input[key])) return input[key];
  }
  return null;
}

export interface SafetyBand {
  label: 'Safe' | 'Caution' | 'Risky';
  tone: 'emerald' | 'amber' | 'red';
}

export function safetyBand(rating: number): SafetyBand {
  if (rating >= 7) return { label: 'Safe', tone: 'emerald' };
  if (rating >= 4) return { label: 'Caution', tone: 'amber' };
  return { label: 'Risky', tone: 'red' };
}

export function waitingText(count: number): string {
  if (count === 0) return 'Agent tool requests land here for you to allow or deny.';
  return `${count} ${count === 1 ? 'request' : 'requests'} waiting on you. Pick one to allow or deny.`;
}

const count = (n: number, word: string) => `${n.toLocaleString('en-US')} ${word}${n === 1 ? '' : 's'}`;

// The note under a box cut short: "31 more lines, 1,204 more characters hidden".
export function hiddenText(hiddenLines: number, hiddenChars: number): string {
  const chars = `${count(hiddenChars, 'more character')} hidden`;
  return hiddenLines > 0 ? `${count(hiddenLines, 'more line')}, ${chars}` : chars;
}

// "512 bytes", "31.5 KiB", "64.0 MiB": the size of a call's text.
export function byteSize(bytes: number): string {
  if (bytes < 1024) return count(bytes, 'byte');
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KiB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MiB`;
}

export function hiddenCharactersWarning(hidden: number): string {
  return `${count(hidden, 'invisible or control character')}, shown as ⟨U+…⟩ marks: the text may read differently from what runs.`;
}

// What an "allow always" answer lets pass from now on, named from the rule key the
// back end will remember: the button reads lead, subject (as code) and tail.
export interface AlwaysAllowWording {
  lead: string;
  subject: string | null;
  tail: string;
}

const COMMAND_RULE = /^Bash\((.*):\*\)$/s;

// None when the call has no rule (a blank command): nothing would be remembered.
export function alwaysAllowWording(rule: string | null): AlwaysAllowWording | null {
  if (rule === null) return null;
  const command = COMMAND_RULE.exec(rule);
  if (command) return { lead: 'Always allow ', subject: command[1], tail: ' commands for this task' };
  if (rule === 'FileEdit') return { lead: 'Always allow file edits for this task', subject: null, tail: '' };
  return { lead: 'Always allow ', subject: rule, tail: ' for this task' };
}
