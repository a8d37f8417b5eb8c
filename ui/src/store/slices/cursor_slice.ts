// The keyboard cursor of the list and the board, and the status and priority
// pickers the keys open on the task under it.
import type { StateCreator } from 'zustand/vanilla';
import { cursorTarget, moveAcrossColumns, moveInBoard, moveInList, neighbourState } from '../cursor';
import { selectBoardSet, selectCursorTasks, selectVisibleRows } from '../selectors';
import type { AppState } from '../state';
import { isStartable } from '../task_meta';
import type { TaskSummary } from '../types';

export interface CursorFields {
  cursorTaskId: string | null;
  // The task whose status or priority picker is open.
  statusPickerTaskId: string | null;
  priorityPickerTaskId: string | null;
}

export interface CursorActions {
  setCursor(taskId: string | null): void;
  moveCursor(delta: number): void;
  moveCursorColumn(delta: number): void;
  moveTaskColumn(delta: number): Promise<void>;
  openCursor(): void;
  startCursorTask(): Promise<void>;
  openStatusPicker(): void;
  closeStatusPicker(): void;
  openPriorityPicker(): void;
  closePriorityPicker(): void;
}

export type CursorSlice = CursorFields & CursorActions;

export const cursorSlice: StateCreator<AppState, [], [], CursorSlice> = (set, get) => {
  function pickerTarget(): TaskSummary | null {
    const state = get();
    return cursorTarget(selectCursorTasks(state), state.cursorTaskId);
  }

  return {
    cursorTaskId: null,
    statusPickerTaskId: null,
    priorityPickerTaskId: null,

    setCursor(taskId) {
      set({ cursorTaskId: taskId });
    },

    moveCursor(delta) {
      const state = get();
      const next =
        state.viewMode === 'board'
          ? moveInBoard(selectBoardSet(state), state.cursorTaskId, delta)
          : moveInList(selectVisibleRows(state), state.cursorTaskId, delta);
      if (next !== state.cursorTaskId) set({ cursorTaskId: next });
    },

    moveCursorColumn(delta) {
      const state = get();
      const next = moveAcrossColumns(selectBoardSet(state), state.cursorTaskId, delta);
      if (next !== state.cursorTaskId) set({ cursorTaskId: next });
    },

    async moveTaskColumn(delta) {
      const state = get();
      const next = neighbourState(selectBoardSet(state), state.cursorTaskId, delta);
      if (next !== null && state.cursorTaskId !== null) await get().changeState(state.cursorTaskId, next);
    },

    openCursor() {
      const target = pickerTarget();
      if (target) get().selectTask(target.id);
    },

    async startCursorTask() {
      const target = pickerTarget();
      if (!target) return;
      set({ cursorTaskId: target.id });
      if (isStartable(target.state)) await get().startTask(target.id, false);
    },

    openStatusPicker() {
      const target = pickerTarget();
      if (target) set({ cursorTaskId: target.id, statusPickerTaskId: target.id });
    },

    closeStatusPicker() {
      set({ statusPickerTaskId: null });
    },

    openPriorityPicker() {
      const target = pickerTarget();
      if (target) set({ cursorTaskId: target.id, priorityPickerTaskId: target.id });
    },

    closePriorityPicker() {
      set({ priorityPickerTaskId: null });
    },
  };
};
