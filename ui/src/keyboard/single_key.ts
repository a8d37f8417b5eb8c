// The one handler of single-key shortcuts for the whole document. Keys are matched
// by the character they produce, so layouts that need Shift for "?" still work.
// The detail view takes its keys through UI signals it subscribes to.
import { getAppStore } from '../store/app_store';
import { selectDialogOpen, selectSelectedSummary } from '../store/selectors';
import type { AppState } from '../store/state';
import { isStartable } from '../store/task_meta';
import { raiseSignal, type UiSignal } from '../store/ui_signals';
import { holdKeysForDialog } from './key_hold';

// Typing in a field, or a key held with a modifier, is never a shortcut.
function isTyping(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest('input, textarea, select')) return true;
  return target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

// An action answers false when the key means nothing here, so it passes on.
type KeyAction = (state: AppState) => void | false;

const LIST_MODE_KEYS: Record<string, KeyAction> = {
  c: () => raiseSignal('focus-create'),
  p: (state) => state.openPriorityPicker(),
  s: (state) => state.openStatusPicker(),
  x: (state) => void state.startCursorTask(),
  j: (state) => state.moveCursor(1),
  ArrowDown: (state) => state.moveCursor(1),
  k: (state) => state.moveCursor(-1),
  ArrowUp: (state) => state.moveCursor(-1),
  h: collapseOrMoveLeft,
  ArrowLeft: collapseOrMoveLeft,
  l: expandOrMoveRight,
  ArrowRight: expandOrMoveRight,
  H: (state) => moveTaskOnBoard(state, -1),
  L: (state) => moveTaskOnBoard(state, 1),
  Enter: (state) => state.openCursor(),
};

function moveTaskOnBoard(state: AppState, delta: number): void | false {
  if (state.viewMode !== 'board') return false;
  void state.moveTaskColumn(delta);
}

function collapseOrMoveLeft(state: AppState): void {
  if (state.viewMode === 'board') state.moveCursorColumn(-1);
  else if (state.cursorTaskId !== null) void state.setExpanded(state.cursorTaskId, false);
}

function expandOrMoveRight(state: AppState): void {
  if (state.viewMode === 'board') {
    state.moveCursorColumn(1);
    return;
  }
  const cursorTask = state.tasks.find((task) => task.id === state.cursorTaskId);
  if (cursorTask && cursorTask.childCount > 0) void state.setExpanded(cursorTask.id, true);
}

// Starts the selected task when it is waiting to be worked on (plan mode only
// when it has never had a session).
function startSelected(state: AppState, plan: boolean): void {
  const task = selectSelectedSummary(state);
  if (!task || !isStartable(task.state) || (plan && task.session !== null)) return;
  void state.startTask(task.id, plan);
}

// The detail view opens these itself, outside the store: the keys typed next wait
// for them (the store's dialogs are held for by key_hold itself).
const opening = (signal: UiSignal) => () => {
  holdKeysForDialog();
  raiseSignal(signal);
};

const DETAIL_MODE_KEYS: Record<string, KeyAction> = {
  c: opening('open-create-dialog'),
  p: opening('open-priority'),
  P: (state) => startSelected(state, true),
  x: (state) => startSelected(state, false),
  e: () => raiseSignal('focus-title'),
  s: opening('open-status'),
  Escape: (state) => state.selectTask(null),
};

// Handles one keydown; a handled key has its default action suppressed.
export function handleSingleKey(event: KeyboardEvent): void {
  if (event.defaultPrevented || isTyping(event.target) || event.metaKey || event.ctrlKey || event.altKey) return;
  const state = getAppStore().getState();
  let action: KeyAction | undefined;
  if (event.key === '?') {
    action = (current) => current.setDialogOpen('help', true);
  } else if (selectDialogOpen(state)) {
    return;
  } else if (event.key === 'g' && state.taskToast) {
    action = (current) => {
      const toast = current.taskToast!;
      current.clearTaskToast();
      current.selectTask(toast.taskId);
    };
  } else if (event.key === '/') {
    action = (current) => current.setDialogOpen('search', true);
  } else if (event.key === 'a') {
    action = (current) => current.openApprovalDialog();
  } else {
    action = (state.uiMode === 'detail' ? DETAIL_MODE_KEYS : LIST_MODE_KEYS)[event.key];
  }
  if (action && action(state) !== false) event.preventDefault();
}

// Command or Control with K toggles the palette from anywhere: in fields and over
// open dialogs too (the letter in either case), so it listens before anything
// else sees the key.
export function handlePaletteKey(event: KeyboardEvent): void {
  if (!(event.metaKey || event.ctrlKey) || event.altKey || event.key.toLowerCase() !== 'k') return;
  event.preventDefault();
  const state = getAppStore().getState();
  state.setDialogOpen('palette', state.dialogs.palette !== true);
}
