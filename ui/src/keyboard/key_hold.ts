// Keys typed while a dialog is opening. From the key or click that opens a dialog
// until the dialog has taken the focus, a key that would land outside any field
// (and so be read as a single-key shortcut, or lost) is held; once the focus is
// inside the new dialog, the held keys are given to what has it, in order, as if
// typed there. A dialog whose code loads on first use takes longest; a dialog
// that never takes the focus lets the hold lapse and its keys are dropped.
// Page thread only.
import { getAppStore } from '../store/app_store';
import type { AppState } from '../store/state';

// Focus inside one of these is focus inside a dialog (a select's open list included).
const DIALOG = '[role="dialog"], [role="listbox"]';
const HOLD_LIMIT_MS = 3000;

interface Hold {
  // The dialog the focus was in when the hold began: focus still there is not the new one's.
  from: Element | null;
  keys: KeyboardEventInit[];
  timer: ReturnType<typeof setTimeout>;
}

let hold: Hold | null = null;

const dialogOf = (element: Element | null) => element?.closest(DIALOG) ?? null;

function isEditable(element: Element | null): boolean {
  if (!element) return false;
  if (element.closest('input, textarea, select')) return true;
  return element.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

// Begins holding keys (or keeps an open hold going, with its keys) until a newly
// opened dialog has the focus.
export function holdKeysForDialog(): void {
  if (hold) clearTimeout(hold.timer);
  hold = {
    from: hold?.from ?? dialogOf(document.activeElement),
    keys: hold?.keys ?? [],
    timer: setTimeout(() => (hold = null), HOLD_LIMIT_MS),
  };
}

function focusHasLanded(current: Hold): boolean {
  const dialog = dialogOf(document.activeElement);
  return dialog !== null && dialog !== current.from;
}

// Ends the hold and types its keys into the focused element: each goes as a key
// press to its handlers, and a character (or Backspace) that none of them took
// changes the text as typing would.
function release(current: Hold): void {
  clearTimeout(current.timer);
  hold = null;
  for (const init of current.keys) {
    const target = document.activeElement ?? document.body;
    const taken = !target.dispatchEvent(new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true }));
    if (!taken) editText(target, init.key ?? '');
  }
}

function editText(target: Element, key: string): void {
  if (key.length !== 1 && key !== 'Backspace') return;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) {
    const end = target.selectionEnd ?? target.value.length;
    let start = target.selectionStart ?? end;
    if (key === 'Backspace' && start === end) start = Math.max(0, start - 1);
    try {
      target.setRangeText(key === 'Backspace' ? '' : key, start, end, 'end');
    } catch {
      return; // a field kind without a text selection
    }
    const inputType = key === 'Backspace' ? 'deleteContentBackward' : 'insertText';
    target.dispatchEvent(new InputEvent('input', { bubbles: true, inputType, data: key === 'Backspace' ? null : key }));
  } else if (target instanceof HTMLElement && target.isContentEditable) {
    document.execCommand(key === 'Backspace' ? 'delete' : 'insertText', false, key);
  }
}

// Listens on the window in the capture phase, before every other key handler.
export function handleHeldKey(event: KeyboardEvent): void {
  const current = hold;
  if (!current) return;
  if (focusHasLanded(current)) {
    // The dialog has the focus: what was held goes first, then this key as usual.
    release(current);
    return;
  }
  if (event.ctrlKey || event.metaKey || event.altKey || event.isComposing) return;
  if (isEditable(event.target instanceof Element ? event.target : null)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  const { key, code, shiftKey, repeat, location } = event;
  current.keys.push({ key, code, shiftKey, repeat, location });
}

// The focus moves inside a dialog's own opening work; the held keys follow it
// once that work is done, still before any further key arrives.
function handleFocusIn(): void {
  queueMicrotask(() => {
    if (hold && focusHasLanded(hold)) release(hold);
  });
}

// The names of the store's dialogs that are open.
function openDialogs(state: AppState): Set<string> {
  const open = new Set(Object.entries(state.dialogs).flatMap(([name, isOpen]) => (isOpen ? [name] : [])));
  if (state.approvalDialogOpen) open.add('approvals');
  if (state.statusPickerTaskId !== null) open.add('status');
  if (state.priorityPickerTaskId !== null) open.add('priority');
  return open;
}

// Holds keys whenever a dialog of the store opens, however it was opened. Answers
// the function that stops it all.
export function installKeyHold(): () => void {
  let before = openDialogs(getAppStore().getState());
  const unsubscribe = getAppStore().subscribe((state, previous) => {
    const unchanged =
      state.dialogs === previous.dialogs &&
      state.approvalDialogOpen === previous.approvalDialogOpen &&
      state.statusPickerTaskId === previous.statusPickerTaskId &&
      state.priorityPickerTaskId === previous.priorityPickerTaskId;
    if (unchanged) return;
    const now = openDialogs(state);
    if ([...now].some((name) => !before.has(name))) holdKeysForDialog();
    before = now;
  });
  window.addEventListener('keydown', handleHeldKey, true);
  document.addEventListener('focusin', handleFocusIn);
  return () => {
    unsubscribe();
    window.removeEventListener('keydown', handleHeldKey, true);
    document.removeEventListener('focusin', handleFocusIn);
    if (hold) clearTimeout(hold.timer);
    hold = null;
  };
}
