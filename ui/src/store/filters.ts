// The filter rule, the three sorts, and the sets the list and the board show.
// Pure functions of the store's lists; the store's own lists are never reordered.
import { PRIORITY_RANK, TASK_STATES } from './task_meta';
import type { Filters, SortBy, Task, TaskState } from './types';

export const DEFAULT_FILTERS: Filters = {
  states: [],
  codeArea: null,
  initiative: null,
  labels: [],
  sortBy: 'created',
};

export interface ListRow {
  task: Task;
  depth: 0 | 1;
}

// A code reference lies in an area when "repo/path" is the area or lies under it.
function touchesCodeArea(task: Task, area: string): boolean {
  return task.codeRefs.some((ref) => {
    const text = `${ref.repo}/${ref.path}`;
    return text === area || text.startsWith(`${area}/`);
  });
}

// Every part that is set must hold; within states and labels any one value will do.
export function matchesFilters(task: Task, filters: Filters, { ignoreStates = false } = {}): boolean {
  if (!ignoreStates && filters.states.length > 0 && !filters.states.includes(task.state)) return false;
  if (filters.codeArea !== null && !touchesCodeArea(task, filters.codeArea)) return false;
  if (filters.initiative !== null && task.initiative !== filters.initiative) return false;
  if (filters.labels.length > 0 && !task.labels.some((label) => filters.labels.includes(label))) return false;
  return true;
}

export function hasActiveFilter(filters: Filters): boolean {
  return (
    filters.states.length > 0 || filters.codeArea !== null || filters.initiative !== null || filters.labels.length > 0
  );
}

const SORT_KEYS: Record<SortBy, (a: Task, b: Task) => number> = {
  priority: (a, b) => PRIORITY_RANK[a.priority] - PRIORITY_RANK[b.priority] || b.createdAt - a.createdAt,
  created: (a, b) => b.createdAt - a.createdAt,
  updated: (a, b) => b.updatedAt - a.updatedAt,
};

// A sorted copy; equal keys keep their incoming order (Array.prototype.sort is stable).
export function sortTasks(tasks: readonly Task[], sortBy: SortBy): Task[] {
  return [...tasks].sort(SORT_KEYS[sortBy]);
}

// One list sorted by `sortBy` out of two that are: on equal keys the first list's
// task comes first, as in a stable sort of the two lists one after the other.
export function mergeSorted(first: readonly Task[], second: readonly Task[], sortBy: SortBy): readonly Task[] {
  if (second.length === 0) return first;
  if (first.length === 0) return second;
  const compare = SORT_KEYS[sortBy];
  const merged: Task[] = [];
  let a = 0;
  let b = 0;
  while (a < first.length && b < second.length) merged.push(compare(second[b], first[a]) < 0 ? second[b++] : first[a++]);
  while (a < first.length) merged.push(first[a++]);
  while (b < second.length) merged.push(second[b++]);
  return merged;
}

// The tasks of a sorted list that the filters let through, in its order; the list
// itself when nothing is filtered out, so that a view drawn from it is not redrawn.
export function filterSorted(sorted: readonly Task[], filters: Filters, { ignoreStates = false } = {}): readonly Task[] {
  const filtered = sorted.filter((task) => matchesFilters(task, filters, { ignoreStates }));
  return filtered.length === sorted.length ? sorted : filtered;
}

export function visibleTasks(tasks: readonly Task[], filters: Filters): readonly Task[] {
  return filterSorted(sortTasks(tasks, filters.sortBy), filters);
}

// The visible top-level tasks, each expanded one followed by its sub-tasks as
// they were listed for it (unfiltered, in number order).
export function visibleRows(
  visible: readonly Task[],
  expandedTaskIds: Record<string, true>,
  subtasksByParent: Record<string, Task[]>,
): ListRow[] {
  const rows: ListRow[] = [];
  for (const task of visible) {
    rows.push({ task, depth: 0 });
    if (expandedTaskIds[task.id]) {
      for (const sub of subtasksByParent[task.id] ?? []) rows.push({ task: sub, depth: 1 });
    }
  }
  return rows;
}

// The board shows top-level tasks and sub-tasks alike, filtered by everything but
// the state; it takes both lists sorted.
export function boardSetOfSorted(sortedTasks: readonly Task[], sortedSubtasks: readonly Task[], filters: Filters): readonly Task[] {
  return filterSorted(mergeSorted(sortedTasks, sortedSubtasks, filters.sortBy), filters, { ignoreStates: true });
}

export function boardSet(tasks: readonly Task[], allSubtasks: readonly Task[], filters: Filters): readonly Task[] {
  return boardSetOfSorted(sortTasks(tasks, filters.sortBy), sortTasks(allSubtasks, filters.sortBy), filters);
}

export type BoardColumns = Record<TaskState, Task[]>;

export function boardColumns(set: readonly Task[]): BoardColumns {
  const columns = Object.fromEntries(TASK_STATES.map((state) => [state, [] as Task[]])) as BoardColumns;
  for (const task of set) columns[task.state].push(task);
  return columns;
}
