// Values derived from the store's fields. The list and board sets are recomputed
// only when the lists, the filters or the expansions they are made from change.
import { boardColumns, boardSetOfSorted, filterSorted, sortTasks, visibleRows, type BoardColumns, type ListRow } from './filters';
import { sameJson } from './same_json';
import type { AppState } from './state';
import type { Project, Task, TaskSummary } from './types';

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

// The selected task whole, as get_task read it (the lists hold summaries); null
// until it has been read.
export const selectSelectedTask = (state: AppState): Task | null =>
  state.selectedTaskId !== null && state.detailTask?.id === state.selectedTaskId ? state.detailTask : null;

// What the lists hold of the selected task, or the task read whole: enough for the
// keys and the palette, which act on it before it has been read. Looked up once
// per change of its inputs.
export const selectSelectedSummary = memoSelector(
  (state) => [state.selectedTaskId, state.tasks, state.allSubtasks, state.detailTask],
  (state): TaskSummary | null => selectSelectedTask(state) ?? findLoadedTask(state, state.selectedTaskId),
);

// The lists in the chosen order, sorted once for the list, the board and the
// cursor alike; a filter change only filters them again.
const selectSortedTasks = memoSelector(
  (state) => [state.tasks, state.filters.sortBy],
  (state): readonly TaskSummary[] => sortTasks(state.tasks, state.filters.sortBy),
);
const selectSortedSubtasks = memoSelector(
  (state) => [state.allSubtasks, state.filters.sortBy],
  (state): readonly TaskSummary[] => sortTasks(state.allSubtasks, state.filters.sortBy),
);

export const selectVisibleTasks = memoSelector(
  (state) => [selectSortedTasks(state), state.filters],
  (state): readonly TaskSummary[] => filterSorted(selectSortedTasks(state), state.filters),
);

export const selectVisibleRows = memoSelector(
  (state) => [selectVisibleTasks(state), state.expandedTaskIds, state.subtasksByParent],
  (state): ListRow[] => visibleRows(selectVisibleTasks(state), state.expandedTaskIds, state.subtasksByParent),
);

export const selectBoardSet = memoSelector(
  (state) => [selectSortedTasks(state), selectSortedSubtasks(state), state.filters],
  (state): readonly TaskSummary[] => boardSetOfSorted(selectSortedTasks(state), selectSortedSubtasks(state), state.filters),
);

export const selectBoardColumns = memoSelector(
  (state) => [selectBoardSet(state)],
  (state): BoardColumns => boardColumns(selectBoardSet(state)),
);

// The tasks the cursor moves over in the current view, in the order shown.
export const selectCursorTasks = memoSelector(
  (state) => [state.viewMode, selectVisibleRows(state), selectBoardSet(state)],
  (state): readonly TaskSummary[] =>
    state.viewMode === 'board' ? selectBoardSet(state) : selectVisibleRows(state).map((row) => row.task),
);

type Counts = [string, number][];

// Counted values sorted by plain character order.
const sortedCounts = (counts: Map<string, number>): Counts => [...counts].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));

function addOne(counts: Map<string, number>, value: string): void {
  counts.set(value, (counts.get(value) ?? 0) + 1);
}

// The sidebar's counts over the top-level tasks, all three in one pass over them.
// A label named twice on one task counts once.
const selectTaskCounts = memoSelector(
  (state) => [state.tasks],
  (state) => {
    const states = new Map<string, number>();
    const initiatives = new Map<string, number>();
    const labels = new Map<string, number>();
    for (const task of state.tasks) {
      addOne(states, task.state);
      if (task.initiative) addOne(initiatives, task.initiative);
      if (task.labels.length === 1) addOne(labels, task.labels[0]);
      else if (task.labels.length > 1) for (const label of new Set(task.labels)) addOne(labels, label);
    }
    return { states: sortedCounts(states), initiatives: sortedCounts(initiatives), labels: sortedCounts(labels) };
  },
);

// An edit that changes no count draws none of them again.
const countsSelector = (part: 'states' | 'initiatives' | 'labels') =>
  memoSelector((state) => [selectTaskCounts(state)], (state): Counts => selectTaskCounts(state)[part], true);
export const selectStateCounts = countsSelector('states');
export const selectInitiativeCounts = countsSelector('initiatives');
export const selectLabelCounts = countsSelector('labels');

// Any task of the open project the page has loaded, top-level or sub-task.
export function findLoadedTask(state: AppState, taskId: string | null): TaskSummary | null {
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
