// The fixed vocabulary of task states and priorities: their order (the board's
// columns, the sidebar's list, the pickers) and the labels the page shows.
import type { Priority, SortBy, TaskState } from './types';

export const TASK_STATES: readonly TaskState[] = [
  'backlog',
  'todo',
  'planning',
  'in_progress',
  'in_review',
  'changes_requested',
  'needs_attention',
  'done',
  'canceled',
];

export const STATE_LABELS: Record<TaskState, string> = {
  backlog: 'Backlog',
  todo: 'Todo',
  planning: 'Planning',
  in_progress: 'In Progress',
  in_review: 'In Review',
  changes_requested: 'Changes Requested',
  needs_attention: 'Needs Attention',
  done: 'Done',
  canceled: 'Canceled',
};

// The order the priority picker lists them in.
export const PRIORITIES: readonly Priority[] = ['none', 'low', 'medium', 'high', 'urgent'];

export const PRIORITY_LABELS: Record<Priority, string> = {
  none: 'No priority',
  low: 'Low',
  medium: 'Medium',
  high: 'High',
  urgent: 'Urgent',
};

// Sort rank: the most pressing first.
export const PRIORITY_RANK: Record<Priority, number> = { urgent: 0, high: 1, medium: 2, low: 3, none: 4 };

export const SORTS: readonly SortBy[] = ['priority', 'created', 'updated'];

export const SORT_LABELS: Record<SortBy, string> = {
  priority: 'Priority',
  created: 'Created',
  updated: 'Updated',
};

export function isTaskState(value: unknown): value is TaskState {
  return typeof value === 'string' && (TASK_STATES as readonly string[]).includes(value);
}

export function isSortBy(value: unknown): value is SortBy {
  return typeof value === 'string' && (SORTS as readonly string[]).includes(value);
}

// A task the agent can be started on from a list row, a card or a key.
export function isStartable(state: TaskState): boolean {
  return state === 'todo' || state === 'backlog';
}
