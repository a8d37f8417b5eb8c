// Values derived from the store's fields. The list and board sets are recomputed
// only when the lists, the filters or the expansions they are made from change.
import { boardColumns, boardSet, visibleRows, visibleTasks, type BoardColumns, type ListRow } from './filters';
import type { AppState } from './state';
import type { Project, Task } from './types';

// Caches the last answer for as long as every input is the same object as before.
function memo<Result>(
  inputs: (state: AppState) => readonly unknown[],
  compute: (state: AppState) => Result,
): (state: AppState) => Result {
  let last: readonly unknown[] | null = null;
  let result: Result;
  return (state) => {
    const next = inputs(state);
    if (!last || next.some((value, index) => value !== last![index])) {
      last = next;
      result = compute(state);
    }
    return result;
  };
}

export const selectCurrentProject = (state: AppState): Project | null =>
  state.projects.find((project) => project.id === state.currentProjectId) ?? null;

export const selectProjectKey = (state: AppState): string => selectCurrentProject(state)?.key ?? '';

// Sub-tasks are not in `tasks`, so their detail shows the copy get_task read.
export const selectSelectedTask = (state: AppState): Task | null => {
  if (state.selectedTaskId === null) return null;
  return state.tasks.find((task) => task.id === state.selectedTaskId) ?? state.detailTask;
};

export const selectVisibleTasks = memo(
  (state) => [state.tasks, state.filters],
  (state): Task[] => visibleTasks(state.tasks, state.filters),
);

export const selectVisibleRows = memo(
  (state) => [selectVisibleTasks(state), state.expandedTaskIds, state.subtasksByParent],
  (state): ListRow[] => visibleRows(selectVisibleTasks(state), state.expandedTaskIds, state.subtasksByParent),
);

export const selectBoardSet = memo(
  (state) => [state.tasks, state.allSubtasks, state.filters],
  (state): Task[] => boardSet(state.tasks, state.allSubtasks, state.filters),
);

export const selectBoardColumns = memo(
  (state) => [selectBoardSet(state)],
  (state): BoardColumns => boardColumns(selectBoardSet(state)),
);

// The tasks the cursor moves over in the current view, in the order shown.
export const selectCursorTasks = memo(
  (state) => [state.viewMode, selectVisibleRows(state), selectBoardSet(state)],
  (state): Task[] =>
    state.viewMode === 'board' ? selectBoardSet(state) : selectVisibleRows(state).map((row) => row.task),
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
