import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import './test/setup';
import { App } from './App';
import { getAppStore, resetAppStore } from './store/app_store';
import { whenStartPainted } from './store/page_start';
import { APP_STATE_KEY } from './store/persist';
import type { Task, TaskSummary } from './store/types';
import { fakeBackend, makeProject, makeTask, settle, settleStart } from './test/fixtures';

const store = () => getAppStore().getState();
const taskRows = () => within(screen.getByRole('list', { name: 'Tasks' })).getAllByRole('listitem');

async function renderApp() {
  const view = render(<App />);
  await settleStart();
  return view;
}

function saveView(view: Record<string, unknown>) {
  localStorage.setItem(
    APP_STATE_KEY,
    JSON.stringify({ currentProjectId: null, selectedTaskId: null, uiMode: 'list', viewMode: 'list', filters: {}, ...view }),
  );
  resetAppStore();
}

describe('start-up', () => {
  it('loads the projects and the environment and shows no error on a clean start', async () => {
    const backend = fakeBackend();
    await renderApp();
    expect(backend.transport.calls.slice(0, 2).map((call) => call.cmd)).toEqual(['list_projects', 'check_environment']);
    expect(screen.getByText('Select or create a project to get started.')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(localStorage.getItem(APP_STATE_KEY)).toBeNull();
  });

  it('reopens the saved project and, in detail mode, the saved task', async () => {
    const task = makeTask({ title: 'Saved task' });
    saveView({ currentProjectId: 'p1', selectedTaskId: task.id, uiMode: 'detail' });
    const backend = fakeBackend({ tasks: [task] });
    await renderApp();
    expect(backend.callsOf('reconcile_project')).toEqual([{ projectId: 'p1' }]);
    expect(store()).toMatchObject({ selectedTaskId: task.id, uiMode: 'detail' });
    expect((screen.getByRole('textbox', { name: 'Task title' }) as HTMLInputElement).value).toBe('Saved task');
  });

  it('falls back to the list when the saved task’s view fails to open, and starts there next time', async () => {
    // A task whose view throws while drawing (a field the detail reads is not a list).
    const broken = makeTask({ title: 'Broken task', pullRequests: null as unknown as Task['pullRequests'] });
    saveView({ currentProjectId: 'p1', selectedTaskId: broken.id, uiMode: 'detail' });
    fakeBackend({ tasks: [broken, makeTask({ title: 'Other task' })] });
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      await renderApp();
    } finally {
      quiet.mockRestore();
    }
    expect(store()).toMatchObject({ selectedTaskId: null, uiMode: 'list' });
    expect(taskRows().map((row) => row.textContent)).toEqual([expect.stringContaining('Other task'), expect.stringContaining('Broken task')]);
    expect(screen.getByRole('alert').textContent).toContain('The task could not be opened: ');
    expect(JSON.parse(localStorage.getItem(APP_STATE_KEY)!)).toMatchObject({ selectedTaskId: null, uiMode: 'list' });
  });

  it('does not open a saved project that no longer exists', async () => {
    saveView({ currentProjectId: 'gone' });
    const backend = fakeBackend();
    await renderApp();
    expect(backend.callsOf('reconcile_project')).toEqual([]);
    expect(screen.getByText('Select or create a project to get started.')).toBeTruthy();
  });

  it('sends the saved project’s reads before the project list answers, and each of them once', async () => {
    saveView({ currentProjectId: 'p1' });
    const backend = fakeBackend({ tasks: [makeTask({ title: 'Read ahead' })] });
    let answerProjects!: () => void;
    backend.transport.handle('list_projects', () => new Promise((resolve) => (answerProjects = () => resolve(backend.projects))));
    await renderApp();
    const reads = ['list_projects', 'list_task_summaries', 'list_all_subtask_summaries', 'list_labels', 'reconcile_project'];
    const sent = () => backend.transport.calls.map((call) => call.cmd).filter((cmd) => reads.includes(cmd));
    expect(sent()).toEqual(['list_projects', 'list_task_summaries', 'list_all_subtask_summaries', 'list_labels']);
    await act(async () => {
      answerProjects();
      await settle(20);
    });
    expect(taskRows().map((row) => row.textContent)).toEqual([expect.stringContaining('Read ahead')]);
    for (const cmd of ['list_task_summaries', 'list_all_subtask_summaries', 'list_labels', 'reconcile_project']) {
      expect(backend.callsOf(cmd)).toEqual([{ projectId: 'p1' }]);
    }
  });

  it('draws the saved project’s tasks before it closes lost sessions, checks the environment or reads the code tree and sync status', async () => {
    saveView({ currentProjectId: 'p1' });
    const backend = fakeBackend({ tasks: [makeTask({ title: 'Drawn first' })] });
    const drawnWhenAsked = new Map<string, boolean>();
    const answers: Record<string, unknown> = {
      reconcile_project: 1,
      check_environment: { claudeFound: true, claudePath: '/usr/bin/claude', claudeVersion: '1.0' },
      code_tree: [],
      get_sync_status: { status: 'disabled' },
    };
    for (const [cmd, answer] of Object.entries(answers)) {
      backend.transport.handle(cmd, () => {
        drawnWhenAsked.set(cmd, screen.queryByText('Drawn first') !== null);
        return answer;
      });
    }
    await renderApp();
    expect(Object.fromEntries(drawnWhenAsked)).toEqual({
      reconcile_project: true,
      check_environment: true,
      code_tree: true,
      get_sync_status: true,
    });
    // A lost session was closed: the list is read again.
    expect(backend.callsOf('list_task_summaries')).toHaveLength(2);
  });

  it('lets the reads sent ahead for a saved project that is gone end without a banner', async () => {
    saveView({ currentProjectId: 'gone' });
    const backend = fakeBackend();
    for (const cmd of ['list_task_summaries', 'list_all_subtask_summaries', 'list_labels']) {
      backend.transport.handle(cmd, (args) => {
        if (args.projectId === 'gone') throw 'project not found: gone';
        return [];
      });
    }
    await renderApp();
    expect(backend.callsOf('list_task_summaries')).toEqual([{ projectId: 'gone' }]);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('Select or create a project to get started.')).toBeTruthy();
    // A project opened later reads its own lists afresh.
    await act(() => store().openProject('p1'));
    expect(backend.callsOf('list_task_summaries')).toEqual([{ projectId: 'gone' }, { projectId: 'p1' }]);
    expect(store().error).toBeNull();
  });

  it('shows the banner about a missing claude command until it is closed', async () => {
    const backend = fakeBackend();
    backend.transport.handle('check_environment', () => ({ claudeFound: false, claudePath: null, claudeVersion: null }));
    await renderApp();
    const banner = screen.getByRole('note');
    expect(banner.textContent).toContain("The claude CLI wasn't found.");
    fireEvent.click(within(banner).getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('note')).toBeNull();
  });
});

describe('error banner', () => {
  it('shows a failed call verbatim, is replaced by the next failure, and closes', async () => {
    const backend = fakeBackend();
    backend.transport.handle('list_projects', () => {
      throw 'database error: unable to open database file';
    });
    await renderApp();
    const banner = screen.getByRole('alert', { name: 'Error' });
    expect(banner.textContent).toContain('database error: unable to open database file');
    await act(() => store().seedDemoTasks().then(() => getAppStore().setState({ error: 'second failure' })));
    expect(screen.getByRole('alert', { name: 'Error' }).textContent).toContain('second failure');
    fireEvent.click(within(screen.getByRole('alert', { name: 'Error' })).getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('task list', () => {
  it('lists the tasks, creates one with Enter and schedules one with Shift+Enter', async () => {
    const existing = makeTask({ title: 'Existing' });
    const backend = fakeBackend({ tasks: [existing] });
    saveView({ currentProjectId: 'p1' });
    const created = makeTask({ title: 'Ship it', number: 42 });
    backend.transport.handle('create_task', (args) => {
      const task = { ...created, title: args.title as string };
      backend.tasks.p1 = [task, existing];
      return task;
    });
    await renderApp();
    expect(taskRows()).toHaveLength(1);

    const user = userEvent.setup();
    const box = screen.getByRole('textbox', { name: 'New task' });
    await user.type(box, '  Ship it  {Shift>}{Enter}{/Shift}');
    await act(() => settle());
    expect(backend.callsOf('create_task')).toEqual([{ projectId: 'p1', title: 'Ship it', parentId: null }]);
    expect(backend.callsOf('start_task')).toEqual([{ projectId: 'p1', taskId: created.id, plan: false }]);
    expect((box as HTMLInputElement).value).toBe('');
    expect(screen.getByRole('status', { name: 'Task created' }).textContent).toContain('WEB-42');
  });

  it('types a "j" in the new-task box without moving the cursor', async () => {
    fakeBackend({ tasks: [makeTask()] });
    saveView({ currentProjectId: 'p1' });
    await renderApp();
    const user = userEvent.setup();
    await user.type(screen.getByRole('textbox', { name: 'New task' }), 'j');
    expect(store().cursorTaskId).toBeNull();
    expect((screen.getByRole('textbox', { name: 'New task' }) as HTMLInputElement).value).toBe('j');
  });

  it('offers demo tasks only when the project has none', async () => {
    const backend = fakeBackend();
    backend.transport.handle('seed_demo_tasks', () => {
      backend.tasks.p1 = [makeTask({ labels: ['demo'] })];
      return 1;
    });
    saveView({ currentProjectId: 'p1' });
    await renderApp();
    expect(screen.getByText('No tasks yet.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Seed demo tasks' }));
    await act(() => settle());
    expect(taskRows()).toHaveLength(1);
    act(() => store().toggleFilterLabel('nope'));
    expect(screen.getByText('No tasks in this filter.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Seed demo tasks' })).toBeNull();
  });

  it('opens the status picker with "s" and sets the chosen state', async () => {
    const task = makeTask({ title: 'Pick me', number: 5 });
    const backend = fakeBackend({ tasks: [task] });
    saveView({ currentProjectId: 'p1' });
    await renderApp();
    const user = userEvent.setup();
    await user.keyboard('s');
    const picker = await screen.findByRole('dialog');
    expect(within(picker).getByPlaceholderText('Set status of WEB-5…')).toBeTruthy();
    // The task's own status is marked.
    expect(within(picker).getAllByRole('option').filter((option) => option.getAttribute('aria-current') === 'true').map((option) => option.textContent)).toEqual(['Todo']);
    await user.click(within(picker).getByText('Done'));
    await act(() => settle());
    expect(backend.callsOf('change_state')).toEqual([{ projectId: 'p1', taskId: task.id, newState: 'done' }]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(store().statusPickerTaskId).toBeNull();
  });

  it('creates a task from the detail view through the Create Task dialog', async () => {
    const task = makeTask({ title: 'Open one' });
    const backend = fakeBackend({ tasks: [task] });
    backend.transport.handle('create_task', (args) => makeTask({ title: args.title as string }));
    saveView({ currentProjectId: 'p1', selectedTaskId: task.id, uiMode: 'detail' });
    await renderApp();
    const user = userEvent.setup();
    await user.keyboard('c');
    const dialog = await screen.findByRole('dialog', { name: 'Create Task' });
    const title = within(dialog).getByRole('textbox', { name: 'Task title' });
    expect(document.activeElement).toBe(title);
    expect((within(dialog).getByRole('button', { name: /Create/ }) as HTMLButtonElement).disabled).toBe(true);
    await user.type(title, 'From detail{Shift>}{Enter}{/Shift}');
    await act(() => settle());
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(backend.callsOf('create_task')).toEqual([{ projectId: 'p1', title: 'From detail', parentId: null }]);
    expect(backend.callsOf('start_task')).toHaveLength(1);
  });

  it('opens the dialog of a key pressed before the start has painted, once the dialogs are there', async () => {
    fakeBackend();
    let painted = false;
    render(<App />);
    void whenStartPainted().then(() => (painted = true));
    await act(() => settle());
    expect(screen.getByText('Select or create a project to get started.')).toBeTruthy();
    expect(painted).toBe(false);
    fireEvent.keyDown(document, { key: '?' });
    await settleStart();
    expect(screen.getByRole('dialog', { name: 'Keyboard shortcuts' })).toBeTruthy();
  });

  it('lists the shortcuts in the help dialog', async () => {
    fakeBackend();
    await renderApp();
    await userEvent.setup().keyboard('?');
    const help = await screen.findByRole('dialog', { name: 'Keyboard shortcuts' });
    expect(within(help).getAllByRole('heading', { level: 3 }).map((heading) => heading.textContent)).toEqual([
      'Global',
      'List',
      'Board',
      'Detail',
    ]);
    expect(help.textContent).toContain('Move task to prev / next column');
  });
});

describe('board', () => {
  async function renderBoard() {
    const task = makeTask({ title: 'Drag me', state: 'todo' });
    const backend = fakeBackend({ tasks: [task] });
    saveView({ currentProjectId: 'p1', viewMode: 'board' });
    await renderApp();
    return { task, backend, card: screen.getByRole('article', { name: 'Drag me' }) };
  }

  it('shows nine columns even under a state filter', async () => {
    await renderBoard();
    act(() => store().toggleFilterState('done'));
    expect(within(screen.getByRole('group', { name: 'Board' })).getAllByRole('region')).toHaveLength(9);
    expect(screen.getByRole('article', { name: 'Drag me' })).toBeTruthy();
  });

  it('counts every card of a long column but draws only those in view', async () => {
    fakeBackend({ tasks: Array.from({ length: 400 }, () => makeTask({ state: 'todo' })) });
    saveView({ currentProjectId: 'p1', viewMode: 'board' });
    await renderApp();
    const todo = screen.getByRole('region', { name: 'Todo' });
    const drawn = within(todo).getAllByRole('article').length;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(400);
    expect(todo.querySelector('.column-count')?.textContent).toBe('400');
  });

  it('opens the task when the pointer moved less than 5 pixels', async () => {
    const { task, backend, card } = await renderBoard();
    fireEvent.pointerDown(card, { button: 0, clientX: 10, clientY: 10 });
    fireEvent.pointerMove(window, { clientX: 14, clientY: 10 });
    fireEvent.pointerUp(window, { clientX: 14, clientY: 10 });
    await act(() => settle());
    expect(store()).toMatchObject({ selectedTaskId: task.id, cursorTaskId: task.id });
    expect(backend.callsOf('change_state')).toEqual([]);
  });

  it('moves the card to the column it is dropped on', async () => {
    const { task, backend, card } = await renderBoard();
    fireEvent.pointerDown(card, { button: 0, clientX: 10, clientY: 10 });
    fireEvent.pointerMove(window, { clientX: 30, clientY: 10 });
    const done = screen.getByRole('region', { name: 'Done' });
    fireEvent.pointerMove(done, { clientX: 900, clientY: 40 });
    expect(done.className).toContain('drop-target');
    fireEvent.pointerUp(window, { clientX: 900, clientY: 40 });
    await act(() => settle());
    expect(backend.callsOf('change_state')).toEqual([{ projectId: 'p1', taskId: task.id, newState: 'done' }]);
    expect(store().selectedTaskId).toBeNull();
    // Done lies beyond the board's view, so its card is counted rather than drawn.
    expect(screen.getByRole('region', { name: 'Done' }).querySelector('.column-count')?.textContent).toBe('1');
  });

  it('changes nothing when dropped on its own column, and ignores other buttons', async () => {
    const { backend, card } = await renderBoard();
    fireEvent.pointerDown(card, { button: 2, clientX: 10, clientY: 10 });
    fireEvent.pointerUp(window);
    fireEvent.pointerDown(card, { button: 0, clientX: 10, clientY: 10 });
    fireEvent.pointerMove(window, { clientX: 40, clientY: 10 });
    fireEvent.pointerMove(screen.getByRole('region', { name: 'Todo' }), { clientX: 40, clientY: 10 });
    fireEvent.pointerUp(window);
    await act(() => settle());
    expect(backend.callsOf('change_state')).toEqual([]);
    expect(store().selectedTaskId).toBeNull();
  });
});

describe('sidebar', () => {
  it('keeps the state counts under a label filter and clears all filters with "All tasks"', async () => {
    fakeBackend({
      projects: [makeProject()],
      tasks: [
        makeTask({ state: 'in_progress', labels: ['ui'] }),
        makeTask({ state: 'in_review', labels: [] }),
        makeTask({ state: 'done', labels: ['ui'], initiative: 'Q3' }),
      ],
    });
    saveView({ currentProjectId: 'p1' });
    await renderApp();
    const filters = screen.getByRole('region', { name: 'Filters' });
    const entry = (name: string) => within(filters).getByRole('button', { name: new RegExp(`^${name}`) });
    fireEvent.click(entry('In Progress'));
    fireEvent.click(entry('In Review'));
    expect(taskRows()).toHaveLength(2);
    fireEvent.click(within(screen.getByRole('region', { name: 'Labels' })).getByRole('button', { name: /^ui/ }));
    expect(taskRows()).toHaveLength(1);
    expect(entry('In Review').textContent).toBe('In Review1');
    expect(screen.getByText('2 states · 1')).toBeTruthy();

    const initiative = within(screen.getByRole('region', { name: 'Initiatives' })).getByRole('button', { name: /^Q3/ });
    fireEvent.click(initiative);
    expect(store().filters.initiative).toBe('Q3');
    fireEvent.click(initiative);
    expect(store().filters.initiative).toBeNull();

    fireEvent.click(entry('All tasks'));
    expect(store().filters).toMatchObject({ states: [], labels: [], initiative: null, codeArea: null });
    expect(entry('All tasks').getAttribute('aria-pressed')).toBe('true');
  });

  it('lists a task once under Needs Attention when it waits and has a pending approval', async () => {
    const session = { sessionId: 's', workspace: '/w', running: true, waitingForPermission: true };
    const both = makeTask({ title: 'Both', number: 3, session });
    const waiting = makeTask({ title: 'Waiting', number: 4, session });
    fakeBackend({ tasks: [both, waiting] });
    saveView({ currentProjectId: 'p1' });
    await renderApp();
    act(() =>
      getAppStore().setState({
        pendingApprovals: [
          { projectId: 'p1', taskId: both.id, requestId: 'r1', toolName: 'Bash', toolInput: {}, cwd: '', alwaysAllowRule: null, wholeInputBytes: null },
          { projectId: 'p1', taskId: both.id, requestId: 'r2', toolName: 'Bash', toolInput: {}, cwd: '', alwaysAllowRule: null, wholeInputBytes: null },
          { projectId: 'p1', taskId: 'sub', requestId: 'r3', toolName: 'Bash', toolInput: {}, cwd: '', alwaysAllowRule: null, wholeInputBytes: null },
        ],
      }),
    );
    const section = screen.getByRole('region', { name: 'Needs Attention' });
    expect(within(section).getByRole('heading').textContent).toBe('Needs Attention (3)');
    expect(section.textContent).toContain('WEB-3ApproveBoth');
    expect(section.textContent).toContain('WEB-?ApproveUnknown task');
    fireEvent.click(within(section).getByRole('button', { name: /Waiting/ }));
    await act(() => settle());
    expect(store().selectedTaskId).toBe(waiting.id);
  });

  it('shows the code tree, filters by a node and clears the area', async () => {
    const backend = fakeBackend({ tasks: [makeTask(), makeTask()] });
    backend.transport.handle('code_tree', () => [
      {
        name: 'app',
        path: 'app',
        isDir: true,
        taskCount: 2,
        children: [
          { name: 'src', path: 'app/src', isDir: true, taskCount: 1, children: [{ name: 'a.ts', path: 'app/src/a.ts', isDir: false, taskCount: 1, children: [] }] },
        ],
      },
    ]);
    saveView({ currentProjectId: 'p1' });
    await renderApp();
    const code = screen.getByRole('region', { name: 'Code' });
    // The first level starts expanded, deeper ones collapsed.
    expect(within(code).queryByText('a.ts')).toBeNull();
    fireEvent.click(within(code).getByRole('button', { name: 'src' }));
    expect(store().filters.codeArea).toBe('app/src');
    fireEvent.click(within(code).getByRole('button', { name: 'src' }));
    expect(store().filters.codeArea).toBeNull();

    // A rename keeps the tree, and so does a task moved in the list (renamed
    // elsewhere, it goes to the top); a new code reference asks for it again.
    const asked = backend.callsOf('code_tree').length;
    const change = (lists: (tasks: TaskSummary[]) => TaskSummary[]) =>
      act(async () => {
        getAppStore().setState((state) => ({ tasks: lists(state.tasks) }));
        await settle();
      });
    const edit = (changeTask: (task: TaskSummary) => TaskSummary) => change((tasks) => tasks.map(changeTask));
    await edit((task) => ({ ...task, title: 'Renamed' }));
    await change((tasks) => [...tasks].reverse());
    expect(backend.callsOf('code_tree')).toHaveLength(asked);
    await edit((task) => ({ ...task, codeRefs: [{ repo: 'app', path: 'src/b.ts', symbol: null, authoredSha: null, lineHint: null }] }));
    expect(backend.callsOf('code_tree')).toHaveLength(asked + 1);
  });

  it.each([
    [{ status: 'disabled' }, null],
    [{ status: 'synced', lastSyncedAt: 1 }, 'Synced'],
    [{ status: 'error', message: 'server returned 500: boom' }, 'Sync error: server returned 500: boom'],
  ])('shows the sync status %o as %s', async (status, label) => {
    const backend = fakeBackend();
    backend.transport.handle('get_sync_status', () => status);
    saveView({ currentProjectId: 'p1' });
    await renderApp();
    const indicator = screen.queryByRole('button', { name: /Sync/ });
    expect(indicator?.getAttribute('aria-label') ?? null).toBe(label);
    // Choosing it opens the Settings dialog.
    if (indicator) fireEvent.click(indicator);
    expect(store().dialogs.settings ?? false).toBe(indicator !== null);
  });
});
