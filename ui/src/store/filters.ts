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

export function visibleTasks(tasks: readonly Task[], filters: Filters): Task[] {
  return sortTasks(
    tasks.filter((task) => matchesFilters(task, filters)),
    filters.sortBy,
  );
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

// The board shows top-level tasks and sub-tasks alike, filtered by everything but the state.
export function boardSet(tasks: readonly Task[], allSubtasks: readonly Task[], filters: Filters): Task[] {
  return sortTasks(
    [...tasks, ...allSubtasks].filter((task) => matchesFilters(task, filters, { ignoreStates: true })),
    filters.sortBy,
  );
}

export type BoardColumns = Record<TaskState, Task[]>;

export function boardColumns(set: readonly Task[]): BoardColumns {
  const columns = Object.fromEntries(TASK_STATES.map((state) => [state, [] as Task[]])) as BoardColumns;
  for (const task of set) columns[task.state].push(task);
  return columns;
}
