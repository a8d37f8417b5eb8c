import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import '../test/setup';
import { getAppStore } from '../store/app_store';
import { handleSingleKey } from './single_key';
import { holdKeysForDialog, installKeyHold } from './key_hold';

const store = () => getAppStore().getState();

function type(keys: string[], target: EventTarget = document.activeElement ?? document.body): void {
  for (const key of keys) target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
}

// A dialog that has just mounted, its field taking the focus.
function openDialog(): HTMLInputElement {
  const dialog = document.createElement('div');
  dialog.setAttribute('role', 'dialog');
  const field = document.createElement('input');
  dialog.append(field);
  document.body.append(dialog);
  field.focus();
  return field;
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

let stop: () => void;
beforeEach(() => {
  stop = installKeyHold();
  document.addEventListener('keydown', handleSingleKey);
});
afterEach(() => {
  stop();
  document.removeEventListener('keydown', handleSingleKey);
  document.body.replaceChildren();
});

describe('keys typed while a dialog opens', () => {
  it('are held from the shortcuts and typed into the field of the dialog once it has the focus', async () => {
    holdKeysForDialog();
    type(['f', 'l', 'a', 'x', 'Backspace', 'k', 'y']);
    expect(store().approvalDialogOpen).toBe(false);
    const field = openDialog();
    const typed: string[] = [];
    field.addEventListener('input', () => typed.push(field.value));
    await settled();
    expect(field.value).toBe('flaky');
    expect(typed.at(-1)).toBe('flaky');
    // Held no more: the next key goes where it is typed.
    type(['a'], document.body);
    expect(store().approvalDialogOpen).toBe(true);
  });

  it('wait for a dialog other than the one the opening key came from', async () => {
    const palette = openDialog();
    holdKeysForDialog();
    palette.blur();
    type(['a', 'b']);
    await settled();
    const field = openDialog();
    await settled();
    expect(field.value).toBe('ab');
    expect(palette.value).toBe('');
  });

  it('are held whenever a dialog of the store opens, and only keys outside fields', async () => {
    store().setDialogOpen('newProject', true);
    type(['/', 'x']);
    expect(store().dialogs.search).toBeUndefined();
    const outside = document.body.appendChild(document.createElement('input'));
    outside.focus();
    type(['q'], outside);
    const field = openDialog();
    await settled();
    expect(field.value).toBe('/x');
  });
});
