// The filter rule, the three sorts, and the sets the list and the board show.
// Pure functions of the store's lists (the tasks' summaries); the store's own lists
// are never reordered.
import { PRIORITY_RANK, TASK_STATES } from './task_meta';
import type { Filters, SortBy, TaskState, TaskSummary } from './types';

export const DEFAULT_FILTERS: Filters = {
  states: [],
  codeArea: null,
  initiative: null,
  labels: [],
  sortBy: 'created',
};

export interface ListRow {
  task: TaskSummary;
  depth: 0 | 1;
}

// A code reference lies in an area when "repo/path" is the area or lies under it.
function touchesCodeArea(task: TaskSummary, area: string): boolean {
  return task.codeRefs.some((ref) => {
    const text = `${ref.repo}/${ref.path}`;
    return text === area || text.startsWith(`${area}/`);
  });
}

// Every part that is set must hold; within states and labels any one value will do.
export function matchesFilters(task: TaskSummary, filters: Filters, { ignoreStates = false } = {}): boolean {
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

const SORT_KEYS: Record<SortBy, (a: TaskSummary, b: TaskSummary) => number> = {
  priority: (a, b) => PRIORITY_RANK[a.priority] - PRIORITY_RANK[b.priority] || b.createdAt - a.createdAt,
  created: (a, b) => b.createdAt - a.createdAt,
  updated: (a, b) => b.updatedAt - a.updatedAt,
};

// A sorted copy; equal keys keep their incoming order (Array.prototype.sort is stable).
export function sortTasks(tasks: readonly TaskSummary[], sortBy: SortBy): TaskSummary[] {
  return [...tasks].sort(SORT_KEYS[sortBy]);
}

// One list sorted by `sortBy` out of two that are: on equal keys the first list's
// task comes first, as in a stable sort of the two lists one after the other.
export function mergeSorted(first: readonly TaskSummary[], second: readonly TaskSummary[], sortBy: SortBy): readonly TaskSummary[] {
  if (second.length === 0) return first;
  if (first.length === 0) return second;
  const compare = SORT_KEYS[sortBy];
  const merged: TaskSummary[] = [];
  let a = 0;
  let b = 0;
  while (a < first.length && b < second.length) merged.push(compare(second[b], first[a]) < 0 ? second[b++] : first[a++]);
  while (a < first.length) merged.push(first[a++]);
  while (b < second.length) merged.push(second[b++]);
  return merged;
}

// The tasks of a sorted list that the filters let through, in its order; the list
// itself when nothing is filtered out, so that a view drawn from it is not redrawn.
export function filterSorted(sorted: readonly TaskSummary[], filters: Filters, { ignoreStates = false } = {}): readonly TaskSummary[] {
  const filtered = sorted.filter((task) => matchesFilters(task, filters, { ignoreStates }));
  return filtered.length === sorted.length ? sorted : filtered;
}

export function visibleTasks(tasks: readonly TaskSummary[], filters: Filters): readonly TaskSummary[] {
  return filterSorted(sortTasks(tasks, filters.sortBy), filters);
}

// The visible top-level tasks, each expanded one followed by its sub-tasks as
// they were listed for it (unfiltered, in number order).
export function visibleRows(
  visible: readonly TaskSummary[],
  expandedTaskIds: Record<string, true>,
  subtasksByParent: Record<string, TaskSummary[]>,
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
export function boardSetOfSorted(sortedTasks: readonly TaskSummary[], sortedSubtasks: readonly TaskSummary[], filters: Filters): readonly TaskSummary[] {
  return filterSorted(mergeSorted(sortedTasks, sortedSubtasks, filters.sortBy), filters, { ignoreStates: true });
}

export function boardSet(tasks: readonly TaskSummary[], allSubtasks: readonly TaskSummary[], filters: Filters): readonly TaskSummary[] {
  return boardSetOfSorted(sortTasks(tasks, filters.sortBy), sortTasks(allSubtasks, filters.sortBy), filters);
}

export type BoardColumns = Record<TaskState, TaskSummary[]>;

export function boardColumns(set: readonly TaskSummary[]): BoardColumns {
  const columns = Object.fromEntries(TASK_STATES.map((state) => [state, [] as TaskSummary[]])) as BoardColumns;
  for (const task of set) columns[task.state].push(task);
  return columns;
}
