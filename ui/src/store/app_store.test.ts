import { describe, expect, it } from 'vitest';
import '../test/setup';
import { fakeBackend, makeProject, makeTask, settle, type FakeBackend } from '../test/fixtures';
import { getAppStore, resetAppStore } from './app_store';
import { APP_STATE_KEY, flushReadMaps, readSeededKey, readStateKey } from './persist';
import { isUnread } from './read_state';
import type { Task } from './types';

const store = () => getAppStore().getState();

// A reply the test releases when it chooses.
function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

describe('opening a project', () => {
  it('reconciles, then loads tasks, then labels; keeps the state filter and sort, clears the rest', async () => {
    const backend = fakeBackend({ tasks: [makeTask()] });
    getAppStore().setState({
      filters: { states: ['done'], sortBy: 'priority', labels: ['ui'], initiative: 'Q3', codeArea: 'app' },
      selectedTaskId: 'old',
      uiMode: 'detail',
    });
    await store().openProject('p1');
    expect(backend.transport.calls.map((call) => call.cmd)).toEqual([
      'reconcile_project',
      'list_task_summaries',
      'list_all_subtask_summaries',
      'list_labels',
    ]);
    expect(store().filters).toEqual({ states: ['done'], sortBy: 'priority', labels: [], initiative: null, codeArea: null });
    expect(store()).toMatchObject({ selectedTaskId: null, uiMode: 'list', currentProjectId: 'p1' });
    expect(store().tasks).toHaveLength(1);
  });

  it('shows the top-level tasks when the sub-task list fails, with its error once', async () => {
    const backend = fakeBackend({ tasks: [makeTask(), makeTask()] });
    backend.transport.handle('list_all_subtask_summaries', () => {
      throw 'database error: disk I/O error';
    });
    await store().openProject('p1');
    expect(store().tasks).toHaveLength(2);
    expect(store().allSubtasks).toEqual([]);
    expect(store().error).toBe('database error: disk I/O error');
    expect(store().loadingTasks).toBe(false);
  });

  it('clears the open project when it is archived, whatever the command answered', async () => {
    const backend = fakeBackend({ tasks: [makeTask()] });
    backend.transport.handle('archive_project', () => {
      throw 'project not found: p1';
    });
    await store().openProject('p1');
    await store().archiveProject('p1');
    expect(store()).toMatchObject({ currentProjectId: null, tasks: [], selectedTaskId: null, error: 'project not found: p1' });
    expect(backend.callsOf('list_projects')).toHaveLength(1);
  });
});

describe('unread marker', () => {
  it('counts what exists at the first open as read, and a task an agent adds later as unread', async () => {
    const existing = makeTask({ updatedAt: 5_000 });
    const backend = fakeBackend({ tasks: [existing] });
    await store().openProject('p1');
    expect(isUnread(store().readMap, existing)).toBe(false);
    // Written a moment later, the map first.
    expect(localStorage.getItem(readSeededKey('p1'))).toBeNull();
    flushReadMaps();
    expect(localStorage.getItem(readSeededKey('p1'))).toBe('1');
    expect(JSON.parse(localStorage.getItem(readStateKey('p1'))!)).toEqual({ [existing.id]: 5_000 });

    const byAgent = makeTask({ updatedAt: 6_000 });
    backend.tasks.p1 = [byAgent, existing];
    await store().loadTasks();
    expect(isUnread(store().readMap, byAgent)).toBe(true);

    // Opening it marks it read.
    store().selectTask(byAgent.id);
    await settle();
    expect(isUnread(store().readMap, byAgent)).toBe(false);
  });

  it('does not count a task the user just created as unread', async () => {
    const backend = fakeBackend();
    await store().openProject('p1');
    const created = makeTask({ title: 'Fix login', updatedAt: 9_000 });
    backend.transport.handle('create_task', () => {
      backend.tasks.p1 = [created];
      return created;
    });
    await store().createTask('Fix login');
    expect(isUnread(store().readMap, created)).toBe(false);
  });

  it('does not mark the project seeded when its first task read failed', async () => {
    const backend = fakeBackend();
    backend.transport.handle('list_task_summaries', () => {
      throw 'database error: locked';
    });
    await store().openProject('p1');
    expect(localStorage.getItem(readSeededKey('p1'))).toBeNull();
  });
});

describe('replies out of order', () => {
  it('reads the lists one read at a time in the order asked, joining the reads that wait', async () => {
    const backend = fakeBackend();
    await store().openProject('p1');
    const slow = deferred<Task[]>();
    backend.transport.handle('list_task_summaries', () => slow.promise);
    const older = store().loadTasks();
    backend.transport.handle('list_task_summaries', () => [makeTask({ title: 'fresh' })]);
    const newer = [store().loadTasks(), store().loadTasks()];
    await settle();
    expect(backend.callsOf('list_task_summaries')).toHaveLength(2);
    slow.resolve([makeTask({ title: 'stale' })]);
    await older;
    await Promise.all(newer);
    expect(store().tasks.map((task) => task.title)).toEqual(['fresh']);
    expect(backend.callsOf('list_task_summaries')).toHaveLength(3);
  });

  it('puts a task read again by name after the whole read it waited for', async () => {
    const task = makeTask({ title: 'old' });
    const backend = fakeBackend({ tasks: [task] });
    await store().openProject('p1');
    const slow = deferred<Task[]>();
    backend.transport.handle('list_task_summaries', () => slow.promise);
    const whole = store().loadTasks();
    backend.tasks.p1 = [{ ...task, title: 'renamed' }];
    const named = store().refreshTasks([task.id]);
    await settle();
    expect(backend.callsOf('get_task_summaries')).toEqual([]);
    slow.resolve([task]);
    await Promise.all([whole, named]);
    expect(backend.callsOf('get_task_summaries')).toEqual([{ projectId: 'p1', taskIds: [task.id] }]);
    expect(store().tasks.map((entry) => entry.title)).toEqual(['renamed']);
  });

  it('applies only the newest detail load of the same task', async () => {
    const task = makeTask({ title: 'v1' });
    const backend = fakeBackend({ tasks: [task] });
    await store().openProject('p1');
    const slow = deferred<Task>();
    backend.transport.handle('get_task', () => slow.promise);
    store().selectTask(task.id);
    backend.transport.handle('get_task', () => ({ ...task, title: 'v2' }));
    await store().loadDetail(task.id);
    slow.resolve({ ...task, title: 'v1 (stale)' });
    await settle();
    expect(store().detailTask?.title).toBe('v2');
    expect(store().detailLoading).toBe(false);
  });

  it('drops a detail answer once another task is selected', async () => {
    const [first, second] = [makeTask(), makeTask()];
    const backend = fakeBackend({ tasks: [first, second] });
    await store().openProject('p1');
    const slow = deferred<Task>();
    backend.transport.handle('get_task', (args) => (args.taskId === first.id ? slow.promise : second));
    store().selectTask(first.id);
    store().selectTask(second.id);
    await settle();
    slow.resolve(first);
    await settle();
    expect(store().detailTask?.id).toBe(second.id);
  });

  it('drops a task list that arrives after the project changed', async () => {
    const other = makeProject({ id: 'p2', key: 'PAY' });
    const backend = fakeBackend({ projects: [makeProject(), other] });
    const slow = deferred<Task[]>();
    backend.transport.handle('list_task_summaries', (args) => (args.projectId === 'p1' ? slow.promise : []));
    const opening = store().openProject('p1');
    await settle();
    const switching = store().openProject('p2');
    slow.resolve([makeTask({ title: 'of p1' })]);
    await Promise.all([opening, switching]);
    expect(store().currentProjectId).toBe('p2');
    expect(store().tasks).toEqual([]);
  });
});

describe('task creation and edits', () => {
  it('refreshes the parent detail after creating its sub-task and shows the toast', async () => {
    const parent = makeTask({ title: 'Parent' });
    const backend = fakeBackend({ tasks: [parent] });
    await store().loadProjects();
    await store().openProject('p1');
    store().selectTask(parent.id);
    await settle();
    const sub = makeTask({ number: 7, title: 'Child', parentId: parent.id });
    backend.transport.handle('create_task', (args) => {
      expect(args).toEqual({ projectId: 'p1', title: 'Child', parentId: parent.id });
      backend.subtasks.p1 = [sub];
      return sub;
    });
    await store().createTask('Child', parent.id);
    expect(store().detailSubtasks).toEqual([sub]);
    expect(store().taskToast).toEqual({ taskId: sub.id, identifier: 'WEB-7', title: 'Child' });
  });

  it('shows "…" in the toast while the new number is provisional', async () => {
    const backend = fakeBackend();
    await store().loadProjects();
    await store().openProject('p1');
    backend.transport.handle('create_task', () => makeTask({ number: 3, numberPending: true }));
    await store().createTask('Synced');
    expect(store().taskToast?.identifier).toBe('WEB-…');
  });

  it('puts the returned task in place of its copies, sub-task copies included', async () => {
    const parent = makeTask({ childCount: 1 });
    const sub = makeTask({ parentId: parent.id, state: 'todo' });
    fakeBackend({ tasks: [parent], subtasks: [sub] });
    await store().openProject('p1');
    await store().setExpanded(parent.id, true);
    const moved = await store().changeState(sub.id, 'done');
    expect(moved?.state).toBe('done');
    expect(store().allSubtasks[0].state).toBe('done');
    expect(store().subtasksByParent[parent.id][0].state).toBe('done');
    expect(isUnread(store().readMap, moved!)).toBe(false);
  });

  it('shows a failed edit in the banner and changes nothing', async () => {
    const task = makeTask();
    const backend = fakeBackend({ tasks: [task] });
    await store().openProject('p1');
    const listed = store().tasks[0];
    backend.transport.handle('set_priority', () => {
      throw 'task not found: x';
    });
    expect(await store().setPriority(task.id, 'high')).toBeNull();
    expect(store().error).toBe('task not found: x');
    expect(store().tasks[0]).toBe(listed);
  });

  // The copies of one task the store holds: the list's, the expanded parent's group,
  // and the detail's.
  const copiesOf = (taskId: string) => [
    store().allSubtasks.find((task) => task.id === taskId),
    Object.values(store().subtasksByParent).flat().find((task) => task.id === taskId),
    store().detailTask?.id === taskId ? store().detailTask : undefined,
  ];

  async function openWithSubtask() {
    const parent = makeTask({ childCount: 1 });
    const sub = makeTask({ parentId: parent.id, title: 'Old', labels: ['ui'] });
    const backend = fakeBackend({ tasks: [parent], subtasks: [sub] });
    await store().openProject('p1');
    await store().setExpanded(parent.id, true);
    store().selectTask(sub.id);
    await settle();
    return { backend, sub };
  }

  it.each([
    ['setTitle', 'set_title', ['New'], { title: 'New' }],
    ['setDescription', 'set_description', ['Text '], { description: 'Text ' }],
    ['changeState', 'change_state', ['done'], { state: 'done', attentionReason: null }],
    ['setPriority', 'set_priority', ['urgent'], { priority: 'urgent' }],
    ['setAssignee', 'set_assignee', ['sam'], { assignee: 'sam' }],
    ['setInitiative', 'set_initiative', ['Q3'], { initiative: 'Q3' }],
    ['setTaskModel', 'set_task_model', ['  opus \n'], { model: 'opus' }],
    ['addLabel', 'add_label', ['bug'], { labels: ['ui', 'bug'] }],
    ['removeLabel', 'remove_label', ['ui'], { labels: [] }],
  ] as [string, string, unknown[], Partial<Task>][])('shows %s on every copy before its answer, and the answer then settles it', async (action, cmd, args, shown) => {
    const { backend, sub } = await openWithSubtask();
    const reply = deferred<Task>();
    backend.transport.handle(cmd, () => reply.promise);
    const editing = (store()[action as 'setTitle'] as (taskId: string, ...rest: unknown[]) => Promise<Task | null>)(sub.id, ...args);
    for (const copy of copiesOf(sub.id)) expect(copy).toMatchObject(Object.fromEntries(Object.entries(shown).filter(([field]) => field in copy!)));
    const answered = { ...sub, ...shown, title: 'As the back end has it', updatedAt: sub.updatedAt + 1 };
    reply.resolve(answered);
    await editing;
    for (const copy of copiesOf(sub.id)) expect(copy).toMatchObject({ title: 'As the back end has it', updatedAt: answered.updatedAt });
  });

  it('puts a refused edit back on every copy, as the same objects, and shows why', async () => {
    const { backend, sub } = await openWithSubtask();
    const before = copiesOf(sub.id);
    const reply = deferred<Task>();
    backend.transport.handle('set_title', () => reply.promise.then(() => Promise.reject('task too large: x')));
    const editing = store().setTitle(sub.id, 'New');
    expect(copiesOf(sub.id).map((copy) => copy?.title)).toEqual(['New', 'New', 'New']);
    reply.resolve(sub);
    expect(await editing).toBeNull();
    expect(store().error).toBe('task too large: x');
    copiesOf(sub.id).forEach((copy, at) => expect(copy).toBe(before[at]));
  });

  it('puts a refused edit back to the newer edit still pending, else to what the back end last answered', async () => {
    const { backend, sub } = await openWithSubtask();
    const replies: { resolve(task: Task): void; reject(why: string): void }[] = [];
    backend.transport.handle('set_title', () => new Promise((resolve, reject) => replies.push({ resolve, reject })));
    const first = store().setTitle(sub.id, 'First');
    const second = store().setTitle(sub.id, 'Second');
    const third = store().setTitle(sub.id, 'Third');
    replies[2].reject('refused');
    await third;
    expect(copiesOf(sub.id).map((copy) => copy?.title)).toEqual(['Second', 'Second', 'Second']);
    replies[0].resolve({ ...sub, title: 'First', updatedAt: sub.updatedAt + 1 });
    await first;
    // The older answer does not hide the edit still pending.
    expect(store().detailTask?.title).toBe('Second');
    replies[1].reject('refused');
    await second;
    expect(copiesOf(sub.id).map((copy) => copy?.title)).toEqual(['First', 'First', 'First']);
  });

  it('shows a pending edit over a read that lands meanwhile, and puts it back to what that read brought', async () => {
    const { backend, sub } = await openWithSubtask();
    const reply = deferred<Task>();
    backend.transport.handle('set_priority', () => reply.promise.then(() => Promise.reject('refused')));
    const editing = store().setPriority(sub.id, 'urgent');
    backend.update(sub.id, { priority: 'low', title: 'Renamed elsewhere' });
    await store().refreshTasks([sub.id]);
    await store().loadDetail(sub.id);
    for (const copy of copiesOf(sub.id)) expect(copy).toMatchObject({ priority: 'urgent', title: 'Renamed elsewhere' });
    reply.resolve(sub);
    await editing;
    for (const copy of copiesOf(sub.id)) expect(copy).toMatchObject({ priority: 'low', title: 'Renamed elsewhere' });
  });

  it('sends the fixed code reference form', async () => {
    const task = makeTask();
    const backend = fakeBackend({ tasks: [task] });
    await store().openProject('p1');
    backend.transport.handle('add_code_ref', () => task);
    await store().addCodeRef(task.id, 'app', 'src/main.rs');
    expect(backend.callsOf('add_code_ref')[0]).toEqual({
      projectId: 'p1',
      taskId: task.id,
      codeRef: { repo: 'app', path: 'src/main.rs', symbol: null, authoredSha: null, lineHint: null },
    });
  });

  it('never asks for one task’s usage twice at once, and caches it', async () => {
    const backend = fakeBackend({ tasks: [makeTask()] });
    await store().openProject('p1');
    const slow = deferred<unknown>();
    backend.transport.handle('task_usage', () => slow.promise);
    const first = store().fetchTaskUsage('t');
    const second = store().fetchTaskUsage('t');
    slow.resolve({ totalCostUsd: 1.5 });
    await Promise.all([first, second]);
    await store().fetchTaskUsage('t');
    expect(backend.callsOf('task_usage')).toHaveLength(1);
    expect(store().taskUsage.t).toEqual({ totalCostUsd: 1.5 });
  });

  it('clears a busy mark when its job fails to start', async () => {
    const backend = fakeBackend({ tasks: [makeTask()] });
    await store().openProject('p1');
    backend.transport.handle('run_ai_review', () => {
      throw 'Anthropic API key not set';
    });
    backend.transport.handle('ask_question', () => null);
    await store().runAiReview('t');
    await store().askQuestion('t', 'why?');
    expect(store().aiReviewing).toEqual({});
    expect(store().askingQuestions).toEqual({ t: true });
  });
});

describe('an edit of the open detail', () => {
  // The detail of `task` is open and read; the calls made from here on are the edit's.
  async function openTask(task: Task, subtasks: Task[] = []) {
    const backend = fakeBackend({ tasks: [task], subtasks });
    await store().openProject('p1');
    store().selectTask(task.id);
    await settle();
    backend.transport.calls.length = 0;
    return backend;
  }
  const commandsOf = (backend: FakeBackend) => backend.transport.calls.map((call) => call.cmd);

  it.each<[string, string, (taskId: string) => Promise<unknown>, string[]]>([
    ['a rename', 'set_title', (id) => store().setTitle(id, 'Renamed'), ['set_title', 'list_events']],
    ['a state change', 'change_state', (id) => store().changeState(id, 'done'), ['change_state', 'list_events']],
    ['a label', 'add_label', (id) => store().addLabel(id, 'ui'), ['add_label', 'list_events']],
    ['a merge, which moves the branch', 'merge_task', (id) => store().mergeTask(id), ['merge_task', 'list_events', 'branch_has_commits']],
  ])('%s sends the edit and reads back only what it changed', async (_case, cmd, edit, expected) => {
    const task = makeTask();
    const backend = await openTask(task);
    backend.handleEdit(cmd, () => ({ title: 'Renamed' }));
    const event = { id: 'e1', taskId: task.id, seq: 1, payload: { type: 'title_changed', title: 'Renamed' } };
    backend.transport.handle('list_events', () => [event]);
    await edit(task.id);
    await settle();
    expect(commandsOf(backend)).toEqual(expected);
    expect(store().tasks[0].title).toBe('Renamed');
    expect(store().detailTask?.title).toBe('Renamed');
    expect(store().detailEvents).toEqual([event]);
  });

  it('puts an edited sub-task in the open parent’s list, and an edited parent in the sub-task’s crumb', async () => {
    const parent = makeTask({ childCount: 1 });
    const sub = makeTask({ parentId: parent.id });
    const backend = await openTask(parent, [sub]);
    backend.handleEdit('change_state', (args) => ({ state: args.newState as Task['state'] }));
    await store().changeState(sub.id, 'done');
    expect(store().detailSubtasks[0].state).toBe('done');
    expect(commandsOf(backend)).toEqual(['change_state']);

    store().selectTask(sub.id);
    await settle();
    // The parent is in the task list: it is not read again.
    expect(backend.callsOf('get_task')).toEqual([{ projectId: 'p1', taskId: sub.id }]);
    await store().changeState(parent.id, 'in_review');
    expect(store().detailParent?.state).toBe('in_review');
  });

  it('reads the whole detail again when the edit lands while the detail is being read', async () => {
    const task = makeTask();
    const backend = fakeBackend({ tasks: [task] });
    await store().openProject('p1');
    // The first read of the task answers last, with the task as it was before the edit.
    const slow = deferred<Task>();
    let reads = 0;
    backend.transport.handle('get_task', () => (++reads === 1 ? slow.promise : backend.tasks.p1[0]));
    backend.handleEdit('set_title', () => ({ title: 'Renamed' }));
    store().selectTask(task.id);
    await store().setTitle(task.id, 'Renamed');
    await settle();
    slow.resolve(task);
    await settle();
    expect(store().detailTask?.title).toBe('Renamed');
    expect(store().detailLoading).toBe(false);
  });

  it('keeps the permission-waiting flag the reads overlaid, which an edit’s answer lacks', async () => {
    const session = { sessionId: 's1', workspace: '/w', running: true, waitingForPermission: true };
    const task = makeTask({ session });
    const backend = await openTask(task);
    backend.transport.handle('set_priority', () => ({ ...task, priority: 'high', session: { ...session, waitingForPermission: false } }));
    await store().setPriority(task.id, 'high');
    expect(store().tasks[0]).toMatchObject({ priority: 'high', session: { waitingForPermission: true } });
  });
});

describe('an edit’s answer in place of the copies', () => {
  // The answer as it comes over the wire: equal values, new objects.
  const overTheWire = (task: Task): Task => JSON.parse(JSON.stringify(task));

  it('keeps every task, list and value the edit left alone, and marks the read map in place', async () => {
    const task = makeTask({ labels: ['ui'], codeRefs: [{ repo: 'app', path: 'a.ts', symbol: null, authoredSha: null, lineHint: null }] });
    const other = makeTask();
    const backend = fakeBackend({ tasks: [task, other] });
    await store().openProject('p1');
    const before = store();
    backend.transport.handle('set_title', () => overTheWire({ ...task, title: 'Renamed', updatedAt: task.updatedAt + 5 }));
    await store().setTitle(task.id, 'Renamed');

    const [renamed, untouched] = store().tasks;
    expect(renamed).toMatchObject({ title: 'Renamed', updatedAt: task.updatedAt + 5 });
    expect(untouched).toBe(before.tasks[1]);
    expect(renamed.labels).toBe(before.tasks[0].labels);
    expect(renamed.codeRefs).toBe(before.tasks[0].codeRefs);
    expect(store().readMap).toBe(before.readMap);
    expect(isUnread(store().readMap, renamed)).toBe(false);
    flushReadMaps();
    expect(JSON.parse(localStorage.getItem(readStateKey('p1'))!)[task.id]).toBe(renamed.updatedAt);

    // An answer that changes nothing leaves the list itself as it was.
    const listed = store().tasks;
    backend.transport.handle('set_priority', () => overTheWire({ ...task, title: 'Renamed', updatedAt: renamed.updatedAt }));
    await store().setPriority(task.id, renamed.priority);
    expect(store().tasks).toBe(listed);
  });
});

describe('saved view state', () => {
  it('writes nothing at start-up and every change of a saved value afterwards', async () => {
    fakeBackend();
    expect(localStorage.getItem(APP_STATE_KEY)).toBeNull();
    getAppStore().setState({ loadingProjects: true });
    expect(localStorage.getItem(APP_STATE_KEY)).toBeNull();
    store().setViewMode('board');
    store().setSortBy('updated');
    const written = JSON.parse(localStorage.getItem(APP_STATE_KEY)!);
    expect(Object.keys(written)).toHaveLength(11);
    expect(written).toMatchObject({ viewMode: 'board', filters: { sortBy: 'updated' } });
    expect(resetAppStore().getState()).toMatchObject({ viewMode: 'board', filters: { sortBy: 'updated' } });
  });

  it('loads the saved project’s read map at page load', () => {
    localStorage.setItem(
      APP_STATE_KEY,
      JSON.stringify({ currentProjectId: 'p1', selectedTaskId: null, uiMode: 'list', viewMode: 'list', filters: {} }),
    );
    localStorage.setItem(readStateKey('p1'), JSON.stringify({ a: 3 }));
    expect(resetAppStore().getState().readMap).toEqual({ a: 3 });
  });
});

describe('tool approvals', () => {
  const request = (requestId: string, projectId = 'p1') => ({
    projectId,
    taskId: 't1',
    requestId,
    toolName: 'Bash',
    toolInput: { command: 'ls' },
    cwd: '/w',
    alwaysAllowRule: 'Bash(ls:*)',
    wholeInputBytes: null,
  });

  it.each<[string, number | null, number | null, boolean]>([
    ['a rating that reaches the threshold', 7, 7, true],
    ['a rating below it', 7, 6, false],
    ['threshold 0 with a rating', 0, 0, true],
    ['threshold 0 without a rating', 0, null, false],
  ])('auto-accepts on %s', async (_case, threshold, rating, accepted) => {
    const backend = fakeBackend();
    await store().openProject('p1');
    backend.transport.handle('get_auto_accept_threshold', () => threshold);
    backend.transport.handle('describe_tool_call', () => ({ rating, summary: 'lists files' }));
    backend.transport.handle('resolve_tool_approval', () => true);
    await store().addPendingApproval(request('t1:1'));
    if (accepted) {
      expect(backend.callsOf('resolve_tool_approval')).toEqual([{ requestId: 't1:1', decision: 'allow', rule: false, auto: true }]);
      expect(store().pendingApprovals).toEqual([]);
    } else {
      expect(backend.callsOf('resolve_tool_approval')).toEqual([]);
      expect(store().pendingApprovals).toHaveLength(1);
    }
    expect(store().error).toBeNull();
  });

  it('asks for no rating while auto-accept is off, and queues a request id once', async () => {
    const backend = fakeBackend();
    await store().openProject('p1');
    backend.transport.handle('get_auto_accept_threshold', () => null);
    await store().addPendingApproval(request('t1:1'));
    await store().addPendingApproval(request('t1:1'));
    expect(store().pendingApprovals).toHaveLength(1);
    expect(backend.callsOf('describe_tool_call')).toEqual([]);
  });

  it('leaves a request for the user when the rating fails, without a message', async () => {
    const backend = fakeBackend();
    await store().openProject('p1');
    backend.transport.handle('get_auto_accept_threshold', () => 5);
    backend.transport.handle('describe_tool_call', () => {
      throw 'Anthropic API key not set — add it in Settings';
    });
    await store().addPendingApproval(request('t1:2'));
    expect(store().pendingApprovals).toHaveLength(1);
    expect(store().error).toBeNull();
  });
});
