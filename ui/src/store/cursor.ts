// The keyboard cursor over the list rows and the board's columns. Each function
// takes the rows or the board set as shown and answers where the cursor goes.
import type { BoardColumns, ListRow } from './filters';
import { TASK_STATES } from './task_meta';
import type { TaskState, TaskSummary } from './types';

function clamp(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(high, value));
}

// Where each entry stands in a list of tasks, indexed once per list (the store hands
// the same list until it changes), so that a key costs a look-up rather than a pass
// over every task of the project.
interface Places {
  at: ReadonlyMap<string, number>;
}

interface BoardPlaces extends Places {
  // Each state's column: the ids of its entries, in the set's order.
  columns: ReadonlyMap<TaskState, string[]>;
}

const listPlaces = new WeakMap<readonly unknown[], Places>();
const boardPlaces = new WeakMap<readonly TaskSummary[], BoardPlaces>();

function placesOf<T>(list: readonly T[], idOf: (entry: T) => string): Places {
  let places = listPlaces.get(list);
  if (places === undefined) {
    const at = new Map<string, number>();
    list.forEach((entry, index) => at.set(idOf(entry), index));
    listPlaces.set(list, (places = { at }));
  }
  return places;
}

// The board set's columns, and each entry's place in its own column.
function boardPlacesOf(set: readonly TaskSummary[]): BoardPlaces {
  let places = boardPlaces.get(set);
  if (places === undefined) {
    const columns = new Map<TaskState, string[]>(TASK_STATES.map((state) => [state, []]));
    const at = new Map<string, number>();
    for (const task of set) {
      const column = columns.get(task.state)!;
      at.set(task.id, column.length);
      column.push(task.id);
    }
    boardPlaces.set(set, (places = { at, columns }));
  }
  return places;
}

// The index of the row of a task, or -1.
export function rowIndexOf(rows: readonly ListRow[], taskId: string | null): number {
  return taskId === null ? -1 : (placesOf(rows, (row) => row.task.id).at.get(taskId) ?? -1);
}

// The task of a set with that id, or undefined.
function entryOf(set: readonly TaskSummary[], taskId: string | null): TaskSummary | undefined {
  if (taskId === null) return undefined;
  const index = placesOf(set, (task) => task.id).at.get(taskId);
  return index === undefined ? undefined : set[index];
}

// Moves within an ordered list of ids, the cursor at `at` (-1 when not in it);
// without a cursor in it, down lands on the first entry and up on the last. An
// empty list leaves the cursor as it is.
function stepWithin(ids: readonly string[], at: number, cursor: string | null, delta: number): string | null {
  if (ids.length === 0) return cursor;
  if (at < 0) return delta > 0 ? ids[0] : ids[ids.length - 1];
  return ids[clamp(at + delta, 0, ids.length - 1)];
}

export function moveInList(rows: readonly ListRow[], cursor: string | null, delta: number): string | null {
  if (rows.length === 0) return cursor;
  const at = rowIndexOf(rows, cursor);
  if (at < 0) return (delta > 0 ? rows[0] : rows[rows.length - 1]).task.id;
  return rows[clamp(at + delta, 0, rows.length - 1)].task.id;
}

// Up and down stay within the cursor task's column (the first entry's column
// when the cursor is not on the board).
export function moveInBoard(set: readonly TaskSummary[], cursor: string | null, delta: number): string | null {
  if (set.length === 0) return cursor;
  const current = entryOf(set, cursor);
  const places = boardPlacesOf(set);
  const column = places.columns.get((current ?? set[0]).state)!;
  return stepWithin(column, current ? places.at.get(current.id)! : -1, cursor, delta);
}

// Left and right go to the nearest column in that direction that has cards, at
// the same position or on its last card; with none there the cursor stays.
export function moveAcrossColumns(set: readonly TaskSummary[], cursor: string | null, delta: number): string | null {
  if (set.length === 0) return cursor;
  const current = entryOf(set, cursor) ?? set[0];
  const places = boardPlacesOf(set);
  const position = places.at.get(current.id)!;
  const step = delta > 0 ? 1 : -1;
  for (let index = TASK_STATES.indexOf(current.state) + step; index >= 0 && index < TASK_STATES.length; index += step) {
    const column = places.columns.get(TASK_STATES[index])!;
    if (column.length > 0) return column[Math.min(position, column.length - 1)];
  }
  return cursor;
}

// The state next to the cursor task's own in the column order, or null at either end
// or when the cursor is not on the board.
export function neighbourState(set: readonly TaskSummary[], cursor: string | null, delta: number): TaskState | null {
  const current = entryOf(set, cursor);
  if (!current) return null;
  const next = TASK_STATES.indexOf(current.state) + (delta > 0 ? 1 : -1);
  return next >= 0 && next < TASK_STATES.length ? TASK_STATES[next] : null;
}

// The task that Enter, the pickers and "x" act on: the cursor's, else the first shown.
export function cursorTarget(shown: readonly TaskSummary[], cursor: string | null): TaskSummary | null {
  return entryOf(shown, cursor) ?? shown[0] ?? null;
}

// Where a task's card stands on the board, or null when it has none there.
export function cardPlaceOf(columns: BoardColumns, taskId: string | null): { state: TaskState; index: number } | null {
  if (taskId === null) return null;
  let places = columnPlaces.get(columns);
  if (places === undefined) {
    places = new Map();
    for (const state of TASK_STATES) columns[state].forEach((task, index) => places!.set(task.id, { state, index }));
    columnPlaces.set(columns, places);
  }
  return places.get(taskId) ?? null;
}

const columnPlaces = new WeakMap<BoardColumns, Map<string, { state: TaskState; index: number }>>();
