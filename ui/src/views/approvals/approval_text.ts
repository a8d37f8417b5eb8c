// What the approval centre says about a queued tool request: the one line it
// will touch, and the band of its AI safety rating.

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
