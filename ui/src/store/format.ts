// Display texts shared by rows, cards, pickers and toasts.
import type { Task } from './types';

export const PENDING_NUMBER = '…';
export const PENDING_NUMBER_TOOLTIP = 'Awaiting a synced task number';

// The project key, "-" and the number; "…" stands for a number that sync has not
// made permanent yet.
export function taskKey(projectKey: string, task: Pick<Task, 'number' | 'numberPending'>): string {
  return `${projectKey}-${task.numberPending ? PENDING_NUMBER : task.number}`;
}

export function formatCost(usd: number): string {
  if (!(usd > 0)) return '$0.00';
  if (usd < 0.01) return '<$0.01';
  return `$${usd.toFixed(2)}`;
}

// Token counts: in full below a thousand, then in thousands or millions.
export function formatTokens(count: number): string {
  if (count < 1000) return String(count);
  if (count < 1_000_000) return `${(count / 1000).toFixed(1)}K`;
  return `${(count / 1_000_000).toFixed(2)}M`;
}

// Short month, day, two-digit hour and minute, in the user's locale. One formatter
// serves every call: toLocaleString builds a new one each time, which a timeline of
// many events paid for on every redraw.
const EVENT_TIME = new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });

export function formatEventTime(ms: number): string {
  return EVENT_TIME.format(ms);
}
