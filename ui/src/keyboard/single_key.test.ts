import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import '../test/setup';
import { getAppStore } from '../store/app_store';
import { subscribeSignal, type UiSignal } from '../store/ui_signals';
import { fakeBackend, makeTask, settle, type FakeBackend } from '../test/fixtures';
import { handleSingleKey } from './single_key';

const store = () => getAppStore().getState();

function press(key: string, init: KeyboardEventInit = {}, target: EventTarget = document.body): boolean {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event.defaultPrevented;
}

const a = makeTask({ title: 'a', state: 'todo', createdAt: 300, childCount: 1 });
const b = makeTask({ title: 'b', state: 'todo', createdAt: 200 });
const c = makeTask({ title: 'c', state: 'in_review', createdAt: 100 });
const sub = makeTask({ title: 'sub', parentId: a.id, state: 'done', createdAt: 50 });
let backend: FakeBackend;

beforeEach(async () => {
  document.addEventListener('keydown', handleSingleKey);
  backend = fakeBackend({ tasks: [a, b, c], subtasks: [sub] });
  await store().loadProjects();
  await store().openProject('p1');
});

afterEach(() => {
  document.removeEventListener('keydown', handleSingleKey);
  document.body.replaceChildren();
});

describe('ignored keys', () => {
  it.each([
    ['an input', () => document.createElement('input')],
    ['a text area', () => document.createElement('textarea')],
    ['a select', () => document.createElement('select')],
    ['an editable element', () => {
      const editor = document.createElement('div');
      editor.setAttribute('contenteditable', 'true');
      return editor;
    }],
  ])('passes on while typing in %s', (_case, make) => {
    const field = make();
    document.body.append(field);
    expect(press('j', {}, field)).toBe(false);
    expect(press('?', {}, field)).toBe(false);
    expect(store().cursorTaskId).toBeNull();
    expect(store().dialogs.help).toBeUndefined();
  });

  it.each(['metaKey', 'ctrlKey', 'altKey'])('passes on with %s held', (modifier) => {
    expect(press('j', { [modifier]: true })).toBe(false);
    expect(store().cursorTaskId).toBeNull();
  });

  it('opens the help over another dialog and ignores every other key then', () => {
    store().setDialogOpen('search', true);
    expect(press('j')).toBe(false);
    expect(press('a')).toBe(false);
    expect(store().cursorTaskId).toBeNull();
    expect(press('?')).toBe(true);
    expect(store().dialogs.help).toBe(true);
  });

  it.each(['list', 'detail'])('opens the approval centre with "a" in %s mode', async (mode) => {
    if (mode === 'detail') store().selectTask(b.id);
    await settle();
    expect(press('a')).toBe(true);
    expect(store().approvalDialogOpen).toBe(true);
    // Its own keys take over: the page's shortcuts are off while it is open.
    expect(press('/')).toBe(false);
  });

  it('passes an unhandled key on', () => {
    expect(press('q')).toBe(false);
    expect(press('H')).toBe(false);
  });
});

describe('list mode', () => {
  it('moves the cursor with j, k and the arrows, held within the rows', () => {
    press('j');
    expect(store().cursorTaskId).toBe(a.id);
    press('ArrowDown');
    press('j');
    press('j');
    expect(store().cursorTaskId).toBe(c.id);
    press('k');
    press('ArrowUp');
    expect(store().cursorTaskId).toBe(a.id);
  });

  it('expands with l only a task that has sub-tasks, and collapses with h', async () => {
    store().setCursor(b.id);
    press('l');
    await settle();
    expect(store().expandedTaskIds).toEqual({});
    store().setCursor(a.id);
    press('ArrowRight');
    await settle();
    expect(store().subtasksByParent[a.id]).toEqual([sub]);
    press('j');
    expect(store().cursorTaskId).toBe(sub.id);
    store().setCursor(a.id);
    press('h');
    expect(store().expandedTaskIds).toEqual({});
  });

  it('opens the pickers on the cursor task (the first row without one)', () => {
    press('s');
    expect(store()).toMatchObject({ statusPickerTaskId: a.id, cursorTaskId: a.id });
    store().closeStatusPicker();
    store().setCursor(c.id);
    press('p');
    expect(store().priorityPickerTaskId).toBe(c.id);
    // An open picker takes the keys away.
    press('j');
    expect(store().cursorTaskId).toBe(c.id);
  });

  it('starts the cursor task with x only in todo or backlog, and opens it with Enter', async () => {
    store().setCursor(c.id);
    press('x');
    await settle();
    expect(backend.callsOf('start_task')).toEqual([]);
    store().setCursor(b.id);
    press('x');
    await settle();
    expect(backend.callsOf('start_task')).toEqual([{ projectId: 'p1', taskId: b.id, plan: false }]);
    press('Enter');
    expect(store()).toMatchObject({ selectedTaskId: b.id, uiMode: 'detail' });
  });

  it('raises focus-create for c', () => {
    const raised: UiSignal[] = [];
    const end = subscribeSignal('focus-create', () => raised.push('focus-create'));
    expect(press('c')).toBe(true);
    end();
    expect(raised).toEqual(['focus-create']);
  });

  it('opens the just-created task with g while its toast is shown', () => {
    getAppStore().setState({ taskToast: { taskId: b.id, identifier: 'WEB-2', title: 'b' } });
    press('g');
    expect(store()).toMatchObject({ selectedTaskId: b.id, taskToast: null });
  });
});

describe('board view', () => {
  beforeEach(() => store().setViewMode('board'));

  it('moves within a column with j and across columns with l and h', () => {
    press('j');
    expect(store().cursorTaskId).toBe(a.id);
    press('j');
    expect(store().cursorTaskId).toBe(b.id);
    press('j');
    expect(store().cursorTaskId).toBe(b.id);
    press('l');
    expect(store().cursorTaskId).toBe(c.id);
    press('l');
    expect(store().cursorTaskId).toBe(sub.id);
    press('ArrowLeft');
    expect(store().cursorTaskId).toBe(c.id);
  });

  it('moves the cursor task a column with Shift+L, and not past Canceled', async () => {
    store().setCursor(c.id);
    press('L', { shiftKey: true });
    await settle();
    expect(backend.callsOf('change_state')).toEqual([{ projectId: 'p1', taskId: c.id, newState: 'changes_requested' }]);
    expect(store().cursorTaskId).toBe(c.id);
    const canceled = makeTask({ state: 'canceled' });
    backend.tasks.p1 = [canceled];
    await store().loadTasks();
    store().setCursor(canceled.id);
    press('L', { shiftKey: true });
    await settle();
    expect(backend.callsOf('change_state')).toHaveLength(1);
  });
});

describe('detail mode', () => {
  beforeEach(async () => {
    store().selectTask(b.id);
    await settle();
  });

  it.each<[string, UiSignal]>([
    ['c', 'open-create-dialog'],
    ['e', 'focus-title'],
    ['s', 'open-status'],
    ['p', 'open-priority'],
  ])('%s raises %s', (key, signal) => {
    let raised = 0;
    const end = subscribeSignal(signal, () => (raised += 1));
    press(key);
    end();
    expect(raised).toBe(1);
  });

  it('ignores the list keys and goes back with Escape', () => {
    press('j');
    expect(store().cursorTaskId).toBeNull();
    press('Escape');
    expect(store()).toMatchObject({ selectedTaskId: null, uiMode: 'list' });
  });

  it('starts the task with x, and in plan mode with Shift+P only without a session', async () => {
    press('P', { shiftKey: true });
    await settle();
    expect(backend.callsOf('start_task')).toEqual([{ projectId: 'p1', taskId: b.id, plan: true }]);
    const withSession = { ...b, session: { sessionId: 's', workspace: '/w', running: false, waitingForPermission: false } };
    getAppStore().setState({ tasks: [a, withSession, c], detailTask: withSession });
    press('P', { shiftKey: true });
    press('x');
    await settle();
    expect(backend.callsOf('start_task')).toEqual([
      { projectId: 'p1', taskId: b.id, plan: true },
      { projectId: 'p1', taskId: b.id, plan: false },
    ]);
  });
});
