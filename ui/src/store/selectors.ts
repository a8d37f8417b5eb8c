// Values derived from the store's fields. The list and board sets are recomputed
// only when the lists, the filters or the expansions they are made from change.
import { boardColumns, boardSet, visibleRows, visibleTasks, type BoardColumns, type ListRow } from './filters';
import { sameJson } from './same_json';
import type { AppState } from './state';
import type { Project, Task } from './types';

// Caches the last answer for as long as every input is the same object as before.
// With `keepEqual`, a new answer equal to the last one is dropped for the last one,
// so that the views showing it are not drawn again.
export function memoSelector<Result>(
  inputs: (state: AppState) => readonly unknown[],
  compute: (state: AppState) => Result,
  keepEqual = false,
): (state: AppState) => Result {
  let last: readonly unknown[] | null = null;
  let result: Result;
  return (state) => {
    const next = inputs(state);
    if (!last || next.some((value, index) => value !== last![index])) {
      const fresh = compute(state);
      if (!(last && keepEqual && sameJson(fresh, result))) result = fresh;
      last = next;
    }
    return result;
  };
}

export const selectCurrentProject = (state: AppState): Project | null =>
  state.projects.find((project) => project.id === state.currentProjectId) ?? null;

export const selectProjectKey = (state: AppState): string => selectCurrentProject(state)?.key ?? '';

// Sub-tasks are not in `tasks`, so their detail shows the copy get_task read. Every
// part of the detail asks for it on every store change: it is looked up once.
export const selectSelectedTask = memoSelector(
  (state) => [state.selectedTaskId, state.tasks, state.detailTask],
  (state): Task | null => {
    if (state.selectedTaskId === null) return null;
    return state.tasks.find((task) => task.id === state.selectedTaskId) ?? state.detailTask;
  },
);

export const selectVisibleTasks = memoSelector(
  (state) => [state.tasks, state.filters],
  (state): Task[] => visibleTasks(state.tasks, state.filters),
);

export const selectVisibleRows = memoSelector(
  (state) => [selectVisibleTasks(state), state.expandedTaskIds, state.subtasksByParent],
  (state): ListRow[] => visibleRows(selectVisibleTasks(state), state.expandedTaskIds, state.subtasksByParent),
);

export const selectBoardSet = memoSelector(
  (state) => [state.tasks, state.allSubtasks, state.filters],
  (state): Task[] => boardSet(state.tasks, state.allSubtasks, state.filters),
);

export const selectBoardColumns = memoSelector(
  (state) => [selectBoardSet(state)],
  (state): BoardColumns => boardColumns(selectBoardSet(state)),
);

// The tasks the cursor moves over in the current view, in the order shown.
export const selectCursorTasks = memoSelector(
  (state) => [state.viewMode, selectVisibleRows(state), selectBoardSet(state)],
  (state): Task[] =>
    state.viewMode === 'board' ? selectBoardSet(state) : selectVisibleRows(state).map((row) => row.task),
);

// Counts of values over the top-level tasks, sorted by plain character order.
function countBy(tasks: readonly Task[], valuesOf: (task: Task) => readonly string[]): [string, number][] {
  const counts = new Map<string, number>();
  for (const task of tasks) for (const value of valuesOf(task)) counts.set(value, (counts.get(value) ?? 0) + 1);
  return [...counts].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
}

// The sidebar's counts: an edit that changes no count draws none of them again.
export const selectStateCounts = memoSelector((state) => [state.tasks], (state) => countBy(state.tasks, (task) => [task.state]), true);
export const selectInitiativeCounts = memoSelector(
  (state) => [state.tasks],
  (state) => countBy(state.tasks, (task) => (task.initiative ? [task.initiative] : [])),
  true,
);
// A label named twice on one task counts once.
export const selectLabelCounts = memoSelector(
  (state) => [state.tasks],
  (state) => countBy(state.tasks, (task) => (task.labels.length > 1 ? [...new Set(task.labels)] : task.labels)),
  true,
);

// Any task of the open project the page has loaded, top-level or sub-task.
export function findLoadedTask(state: AppState, taskId: string | null): Task | null {
  if (taskId === null) return null;
  return (
    state.tasks.find((task) => task.id === taskId) ??
    state.allSubtasks.find((task) => task.id === taskId) ??
    (state.detailTask?.id === taskId ? state.detailTask : null)
  );
}

// True while a dialog is open that takes the single keys away from the page.
export const selectDialogOpen = (state: AppState): boolean =>
  Object.values(state.dialogs).some(Boolean) ||
  state.approvalDialogOpen ||
  findLoadedTask(state, state.statusPickerTaskId) !== null ||
  findLoadedTask(state, state.priorityPickerTaskId) !== null;
