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

// Every stored time (ms since the epoch) becomes a date here and nowhere else: one that
// no date can hold (past the year 275760, as another installation or an earlier
// version may have stored it, or not a number at all) is drawn as UNKNOWN_TIME, where
// the date functions would throw "Invalid time value" and take the view with them.
export const UNKNOWN_TIME = 'unknown time';

export function storedDate(ms: number): Date | null {
  if (typeof ms !== 'number') return null;
  const date = new Date(ms);
  return Number.isNaN(date.getTime()) ? null : date;
}

// Short month, day, two-digit hour and minute, in the user's locale. One formatter
// serves every call: toLocaleString builds a new one each time, which a timeline of
// many events paid for on every redraw. It is made at its first use: making the
// first formatter loads the locale's data, milliseconds the page's start need not wait.
let eventTime: Intl.DateTimeFormat | null = null;

export function formatEventTime(ms: number): string {
  const date = storedDate(ms);
  eventTime ??= new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
  return date ? eventTime.format(date) : UNKNOWN_TIME;
}

// The date and time in full, in the user's locale.
export function formatDateTime(ms: number): string {
  return storedDate(ms)?.toLocaleString() ?? UNKNOWN_TIME;
}

// The machine-readable form a <time> element carries; none for a time no date holds.
export function isoTime(ms: number): string | undefined {
  return storedDate(ms)?.toISOString();
}
