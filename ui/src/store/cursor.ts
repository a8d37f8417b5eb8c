// The keyboard cursor over the list rows and the board's columns. Each function
// takes the rows or the board set as shown and answers where the cursor goes.
import type { ListRow } from './filters';
import { TASK_STATES } from './task_meta';
import type { TaskState, TaskSummary } from './types';

function clamp(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(high, value));
}

// Moves within an ordered list of ids; without a cursor in it, down lands on the
// first entry and up on the last. An empty list leaves the cursor as it is.
function stepWithin(ids: readonly string[], cursor: string | null, delta: number): string | null {
  if (ids.length === 0) return cursor;
  const at = cursor === null ? -1 : ids.indexOf(cursor);
  if (at < 0) return delta > 0 ? ids[0] : ids[ids.length - 1];
  return ids[clamp(at + delta, 0, ids.length - 1)];
}

export function moveInList(rows: readonly ListRow[], cursor: string | null, delta: number): string | null {
  return stepWithin(
    rows.map((row) => row.task.id),
    cursor,
    delta,
  );
}

function columnOf(set: readonly TaskSummary[], state: TaskState): TaskSummary[] {
  return set.filter((task) => task.state === state);
}

// Up and down stay within the cursor task's column (the first entry's column
// when the cursor is not on the board).
export function moveInBoard(set: readonly TaskSummary[], cursor: string | null, delta: number): string | null {
  if (set.length === 0) return cursor;
  const current = set.find((task) => task.id === cursor);
  const column = columnOf(set, (current ?? set[0]).state);
  return stepWithin(
    column.map((task) => task.id),
    current ? current.id : null,
    delta,
  );
}

// Left and right go to the nearest column in that direction that has cards, at
// the same position or on its last card; with none there the cursor stays.
export function moveAcrossColumns(set: readonly TaskSummary[], cursor: string | null, delta: number): string | null {
  if (set.length === 0) return cursor;
  const current = set.find((task) => task.id === cursor) ?? set[0];
  const position = columnOf(set, current.state).indexOf(current);
  const step = delta > 0 ? 1 : -1;
  for (let index = TASK_STATES.indexOf(current.state) + step; index >= 0 && index < TASK_STATES.length; index += step) {
    const column = columnOf(set, TASK_STATES[index]);
    if (column.length > 0) return column[Math.min(position, column.length - 1)].id;
  }
  return cursor;
}

// The state next to the cursor task's own in the column order, or null at either end
// or when the cursor is not on the board.
export function neighbourState(set: readonly TaskSummary[], cursor: string | null, delta: number): TaskState | null {
  const current = set.find((task) => task.id === cursor);
  if (!current) return null;
  const next = TASK_STATES.indexOf(current.state) + (delta > 0 ? 1 : -1);
  return next >= 0 && next < TASK_STATES.length ? TASK_STATES[next] : null;
}

// The task that Enter, the pickers and "x" act on: the cursor's, else the first shown.
export function cursorTarget(shown: readonly TaskSummary[], cursor: string | null): TaskSummary | null {
  return shown.find((task) => task.id === cursor) ?? shown[0] ?? null;
}
