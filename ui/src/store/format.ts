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
