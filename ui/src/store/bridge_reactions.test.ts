import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../test/setup';
import { fakeBackend, makeProject, makeTask, settle, type FakeBackend } from '../test/fixtures';
import { getAppStore } from './app_store';
import { ROOT_CHANNELS, subscribeToBridgeEvents } from './bridge_reactions';
import { setupNotificationPermission } from './notifications';
import { summaryOf } from './task_lists';
import type { Task } from './types';

const store = () => getAppStore().getState();

// The web view's notification interface, recording what the page shows.
let shown: { title: string; body: string }[] = [];
class RecordingNotification {
  static permission: NotificationPermission = 'granted';
  static requestPermission = async () => 'granted' as NotificationPermission;
  constructor(title: string, options?: NotificationOptions) {
    shown.push({ title, body: options?.body ?? '' });
  }
}

let unsubscribe: () => void = () => {};
let backend: FakeBackend;

async function openWith(tasks: Task[], subtasks: Task[] = []) {
  backend = fakeBackend({ projects: [makeProject(), makeProject({ id: 'p2', key: 'PAY' })], tasks, subtasks });
  unsubscribe = subscribeToBridgeEvents();
  await store().loadProjects();
  await store().openProject('p1');
  backend.transport.calls.length = 0;
}

async function emit(channel: string, payload: unknown) {
  backend.transport.emit(channel, payload);
  await settle();
}

const commands = () => backend.transport.calls.map((call) => call.cmd);

beforeEach(async () => {
  shown = [];
  (globalThis as { Notification?: unknown }).Notification = RecordingNotification;
  await setupNotificationPermission();
});

afterEach(() => {
  unsubscribe();
  delete (globalThis as { Notification?: unknown }).Notification;
});

describe('subscriptions', () => {
  it('subscribes the root view to ten channels and ends them all', async () => {
    await openWith([]);
    expect(ROOT_CHANNELS).toHaveLength(10);
    expect(backend.transport.listenerCount()).toBe(10);
    unsubscribe();
    expect(backend.transport.listenerCount()).toBe(0);
  });
});

describe('task://updated', () => {
  it('announces a task that has just moved to needs_attention, with its reason', async () => {
    const task = makeTask({ title: 'Fix login', state: 'in_progress' });
    await openWith([task]);
    backend.tasks.p1 = [{ ...task, state: 'needs_attention', attentionReason: 'Tests fail on CI' }];
    await emit('task://updated', { projectId: 'p1', taskId: task.id });
    expect(store().tasks[0].state).toBe('needs_attention');
    expect(shown).toEqual([{ title: 'Task Needs Attention', body: '"Fix login": Tests fail on CI' }]);
  });

  it('stays quiet for a task that already needed attention', async () => {
    const task = makeTask({ state: 'needs_attention' });
    await openWith([task]);
    await emit('task://updated', { projectId: 'p1', taskId: task.id });
    expect(commands()).toContain('get_task_summaries');
    expect(shown).toEqual([]);
  });

  it('reads "Action required" when no reason was given', async () => {
    const task = makeTask({ title: 'Deploy' });
    await openWith([]);
    backend.tasks.p1 = [{ ...task, state: 'needs_attention' }];
    await emit('task://updated', { projectId: 'p1', taskId: task.id });
    expect(shown).toEqual([{ title: 'Task Needs Attention', body: '"Deploy": Action required' }]);
  });

  it('waits for a slow reload before it decides', async () => {
    const task = makeTask({ title: 'Slow', state: 'in_progress' });
    await openWith([task]);
    backend.transport.handle('get_task_summaries', () =>
      new Promise((resolve) => setTimeout(() => resolve([summaryOf({ ...task, state: 'needs_attention' })]), 250)),
    );
    backend.transport.emit('task://updated', { projectId: 'p1', taskId: task.id });
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(shown.map((entry) => entry.title)).toEqual(['Task Needs Attention']);
  });

  it('reloads the open detail and its usage, and ignores other projects', async () => {
    const task = makeTask({ session: { sessionId: 's', workspace: '/w', running: true, waitingForPermission: false } });
    await openWith([task]);
    store().selectTask(task.id);
    await settle();
    backend.transport.calls.length = 0;
    await emit('task://updated', { projectId: 'p2', taskId: task.id });
    expect(commands()).toEqual([]);
    await emit('task://updated', { projectId: 'p1', taskId: task.id });
    expect(commands()).toEqual(expect.arrayContaining(['get_task_summaries', 'get_task', 'list_events', 'task_usage']));
  });
});

describe('tasks://updated', () => {
  it('reads those tasks alone, all at once, and announces each that has just moved', async () => {
    const calm = makeTask({ title: 'Calm', state: 'needs_attention' });
    const first = makeTask({ title: 'First', state: 'in_progress' });
    const second = makeTask({ title: 'Second', state: 'todo' });
    await openWith([calm, first, second]);
    backend.tasks.p1 = [calm, { ...first, state: 'needs_attention', attentionReason: 'Blocked' }, { ...second, state: 'needs_attention' }];
    await emit('tasks://updated', { projectId: 'p1', taskIds: [calm.id, first.id, second.id] });
    expect(backend.callsOf('get_task_summaries')).toEqual([{ projectId: 'p1', taskIds: [calm.id, first.id, second.id] }]);
    expect(commands()).not.toContain('list_task_summaries');
    expect(shown).toEqual([
      { title: 'Task Needs Attention', body: '"First": Blocked' },
      { title: 'Task Needs Attention', body: '"Second": Action required' },
    ]);
  });

  it('announces a pull that moves more than a few tasks as one notification that counts them', async () => {
    const tasks = Array.from({ length: 1_200 }, (_, index) => makeTask({ title: `Task ${index}`, state: 'in_progress' }));
    await openWith(tasks);
    backend.tasks.p1 = tasks.map((task) => ({ ...task, state: 'needs_attention' }));
    await emit('tasks://updated', { projectId: 'p1', taskIds: tasks.map((task) => task.id) });
    expect(store().tasks.every((task) => task.state === 'needs_attention')).toBe(true);
    expect(shown).toEqual([{ title: 'Task Needs Attention', body: '1,200 tasks need attention.' }]);
  });

  it('shows the first few of a burst one by one and the rest as one count once the burst is over', async () => {
    const tasks = Array.from({ length: 6 }, (_, index) => makeTask({ title: `Task ${index}`, state: 'in_progress' }));
    await openWith(tasks);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      // Each task moves in a pull of its own, half a second after the one before.
      const moveAlone = async (task: Task) => {
        backend.tasks.p1 = backend.tasks.p1.map((entry) => (entry.id === task.id ? { ...entry, state: 'needs_attention' } : entry));
        backend.transport.emit('tasks://updated', { projectId: 'p1', taskIds: [task.id] });
        await vi.advanceTimersByTimeAsync(500);
      };
      for (const task of tasks.slice(0, 5)) await moveAlone(task);
      expect(shown.map((entry) => entry.body)).toEqual(['"Task 0": Action required', '"Task 1": Action required', '"Task 2": Action required']);
      await vi.advanceTimersByTimeAsync(2_000);
      expect(shown.slice(3)).toEqual([{ title: 'Task Needs Attention', body: '2 more tasks need attention.' }]);

      // A new burst starts afresh.
      await moveAlone(tasks[5]);
      expect(shown.slice(4)).toEqual([{ title: 'Task Needs Attention', body: '"Task 5": Action required' }]);
      await vi.advanceTimersByTimeAsync(2_500);
      expect(shown).toHaveLength(5);
    } finally {
      vi.useRealTimers();
    }
  });

  it('groups each kind apart: finished sessions beside tasks that need attention', async () => {
    const tasks = Array.from({ length: 5 }, (_, index) => makeTask({ title: `Job ${index}` }));
    await openWith(tasks);
    for (const task of tasks) await emit('session://exit', { taskId: task.id, reason: 'done' });
    const moved = makeTask({ title: 'Moved', state: 'in_progress' });
    backend.tasks.p1 = [...backend.tasks.p1, { ...moved, state: 'needs_attention' }];
    await emit('task://updated', { projectId: 'p1', taskId: moved.id });
    expect(shown.filter((entry) => entry.title === 'Agent Session Complete')).toHaveLength(3);
    expect(shown.filter((entry) => entry.title === 'Task Needs Attention')).toEqual([
      { title: 'Task Needs Attention', body: '"Moved": Action required' },
    ]);
  });

  it('reloads the open detail when it is among them, and ignores other projects', async () => {
    const open = makeTask();
    const other = makeTask();
    await openWith([open, other]);
    store().selectTask(open.id);
    await settle();
    backend.transport.calls.length = 0;
    await emit('tasks://updated', { projectId: 'p2', taskIds: [open.id] });
    expect(commands()).toEqual([]);
    await emit('tasks://updated', { projectId: 'p1', taskIds: [other.id] });
    expect(commands()).toContain('get_task_summaries');
    expect(commands()).not.toContain('get_task');
    backend.transport.calls.length = 0;
    await emit('tasks://updated', { projectId: 'p1', taskIds: [other.id, open.id] });
    expect(commands()).toEqual(expect.arrayContaining(['get_task_summaries', 'get_task', 'list_events']));
  });
});

describe('what a change made elsewhere reads again', () => {
  const commit = { repo: 'app', sha: 'abc123', shortSha: 'abc', message: 'Fix', author: 'a', files: [], committedAt: 1 };

  it('reads the lists and the open detail, and the branch only once a commit arrived', async () => {
    const task = makeTask();
    await openWith([task]);
    store().selectTask(task.id);
    await settle();
    backend.transport.calls.length = 0;
    await emit('task://updated', { projectId: 'p1', taskId: task.id });
    expect(commands().sort()).toEqual(['get_task', 'get_task_summaries', 'list_events', 'list_subtasks']);

    backend.update(task.id, { commits: [commit] });
    backend.transport.calls.length = 0;
    await emit('task://updated', { projectId: 'p1', taskId: task.id });
    expect(commands()).toContain('branch_has_commits');
    expect(commands()).not.toContain('task_usage');
  });

  it('reads the branch and the usage again when the session ends', async () => {
    const task = makeTask({ session: { sessionId: 's', workspace: '/w', running: true, waitingForPermission: false } });
    await openWith([task]);
    store().selectTask(task.id);
    await settle();
    backend.transport.calls.length = 0;
    await emit('session://exit', { taskId: task.id, reason: 'process exited' });
    expect(commands()).toEqual(expect.arrayContaining(['session_exited', 'branch_has_commits', 'task_usage']));
  });
});

describe('session events', () => {
  it('permission-state reloads, and announces a waiting agent of a listed task', async () => {
    const task = makeTask({ title: 'Migrate' });
    await openWith([task]);
    await emit('session://permission-state', { projectId: 'p1', taskId: task.id, waiting: true });
    expect(commands()).toContain('get_task_summaries');
    expect(shown).toEqual([{ title: 'Agent Waiting for Permission', body: '"Migrate" needs your response to continue.' }]);
    await emit('session://permission-state', { projectId: 'p1', taskId: task.id, waiting: false });
    await emit('session://permission-state', { projectId: 'p2', taskId: task.id, waiting: true });
    expect(shown).toHaveLength(1);
  });

  it('should-stop stops the session, and still reloads and announces when stopping fails', async () => {
    const task = makeTask({ title: 'Refactor' });
    await openWith([task]);
    backend.transport.handle('stop_session', () => {
      throw 'no session running';
    });
    await emit('session://should-stop', { projectId: 'p1', taskId: task.id });
    expect(backend.callsOf('stop_session')).toEqual([{ projectId: 'p1', taskId: task.id }]);
    expect(commands()).toContain('get_task_summaries');
    expect(store().error).toBeNull();
    expect(shown).toEqual([{ title: 'Ready for Review', body: '"Refactor" is ready for your review.' }]);
  });

  it('exit is reported against the task’s own project while another one is open', async () => {
    const task = makeTask({ title: 'Payments' });
    await openWith([task]);
    await store().openProject('p2');
    backend.transport.calls.length = 0;
    await emit('session://exit', { taskId: task.id, reason: 'process exited' });
    expect(backend.callsOf('session_exited')).toEqual([{ projectId: 'p1', taskId: task.id, reason: 'process exited' }]);
    expect(commands()).toContain('get_task_summaries');
    // Not among the open project's tasks: nothing to announce.
    expect(shown).toEqual([]);
  });

  it('exit announces a listed task, and a failed report is not shown', async () => {
    const task = makeTask({ title: 'Docs' });
    await openWith([task]);
    backend.transport.handle('session_exited', () => {
      throw 'database error: busy';
    });
    await emit('session://exit', { taskId: task.id, reason: 'killed' });
    expect(shown).toEqual([{ title: 'Agent Session Complete', body: '"Docs" has finished working.' }]);
    expect(store().error).toBeNull();
  });

  it.each([
    ['ai_review', { title: 'AI Review Complete', body: 'Review comments added to "API".' }],
    ['generate_tasks', { title: 'Sub-tasks Generated', body: 'New sub-tasks added to "API".' }],
    ['ask_question', { title: 'Question Answered', body: 'An answer was added to "API".' }],
    ['something_else', null],
  ])('headless-done of kind %s clears every busy mark and announces', async (kind, notification) => {
    const task = makeTask({ title: 'API' });
    await openWith([task]);
    getAppStore().setState({
      aiReviewing: { [task.id]: true },
      generatingTasks: { [task.id]: true },
      askingQuestions: { [task.id]: true, other: true },
    });
    await emit('session://headless-done', { taskId: task.id, kind });
    expect(store()).toMatchObject({ aiReviewing: {}, generatingTasks: {}, askingQuestions: { other: true } });
    expect(commands()).toContain('get_task_summaries');
    expect(shown).toEqual(notification ? [notification] : []);
  });

  it.each([
    ['ask_question', 1, 'The question was not answered: API Error: 400 bad request (exit status 1)'],
    ['ai_review', null, 'The AI review failed: API Error: 400 bad request'],
    ['generate_tasks', 2, 'Generating sub-tasks failed: API Error: 400 bad request (exit status 2)'],
  ])('a failed %s job shows its error, never a success', async (kind, exitCode, banner) => {
    const task = makeTask({ title: 'API' });
    await openWith([task]);
    getAppStore().setState({ askingQuestions: { [task.id]: true } });
    await emit('session://headless-done', { taskId: task.id, kind, success: false, error: 'API Error: 400 bad request', exitCode });
    expect(store().askingQuestions).toEqual({});
    expect(store().error).toBe(banner);
    expect(shown).toEqual([]);
  });
});

describe('planning and git progress', () => {
  it('planning://done clears the reply mark and reloads', async () => {
    const task = makeTask();
    await openWith([task]);
    getAppStore().setState({ planningSending: { [task.id]: true } });
    await emit('planning://done', { taskId: task.id });
    expect(store().planningSending).toEqual({});
    expect(commands()).toContain('get_task_summaries');
  });

  it('git://progress keeps the latest message until the phase "done"', async () => {
    await openWith([]);
    await emit('git://progress', { taskId: 't', phase: 'rebase', repo: 'app', message: 'Rebasing app' });
    expect(store().gitProgress).toEqual({ t: 'Rebasing app' });
    const before = store().gitProgress;
    await emit('git://progress', { taskId: 't', phase: 'rebase', repo: 'app', message: 'Rebasing app' });
    expect(store().gitProgress).toBe(before);
    await emit('git://progress', { taskId: 't', phase: 'done', repo: 'app', message: 'Merged' });
    expect(store().gitProgress).toEqual({});
    await emit('git://progress', { taskId: 't', phase: 'merge', message: 'x' });
    await emit('git://progress', { taskId: 't', phase: 'merge', message: '' });
    expect(store().gitProgress).toEqual({});
  });
});

describe('tool approvals', () => {
  const request = (taskId: string, projectId = 'p1', requestId = `${taskId}:1`) => ({
    projectId,
    taskId,
    requestId,
    toolName: 'Edit',
    toolInput: { file_path: 'src/a.ts' },
    cwd: '/w',
    alwaysAllowRule: 'FileEdit',
    wholeInputBytes: null,
  });

  it('queues a request of the open project and names its task', async () => {
    const task = makeTask({ title: 'Parser' });
    await openWith([task]);
    backend.transport.handle('get_auto_accept_threshold', () => null);
    await emit('tool://approval-request', request(task.id));
    expect(store().pendingApprovals).toEqual([request(task.id)]);
    expect(shown).toEqual([{ title: 'Agent Waiting for Permission', body: '"Parser" needs your response to continue.' }]);
  });

  it('names "An agent" for a sub-task', async () => {
    const parent = makeTask();
    const sub = makeTask({ parentId: parent.id });
    await openWith([parent], [sub]);
    backend.transport.handle('get_auto_accept_threshold', () => null);
    await emit('tool://approval-request', request(sub.id));
    expect(shown).toEqual([{ title: 'Agent Waiting for Permission', body: 'An agent needs your response to continue.' }]);
  });

  it('neither queues nor announces a request of another project', async () => {
    await openWith([]);
    await emit('tool://approval-request', request('t', 'p2'));
    expect(store().pendingApprovals).toEqual([]);
    expect(shown).toEqual([]);
    expect(commands()).toEqual([]);
  });

  it('drops a request and its rating when it is resolved elsewhere', async () => {
    await openWith([]);
    getAppStore().setState({
      pendingApprovals: [request('a'), request('b')],
      toolAssessments: { 'a:1': { rating: 9, summary: 's' } },
    });
    await emit('tool://approval-resolved', { projectId: 'p1', taskId: 'a', requestId: 'a:1' });
    expect(store().pendingApprovals.map((queued) => queued.requestId)).toEqual(['b:1']);
    expect(store().toolAssessments).toEqual({});
  });
});

describe('notification permission', () => {
  it('silences every notification when the permission is denied', async () => {
    RecordingNotification.permission = 'denied';
    RecordingNotification.requestPermission = async () => 'denied';
    try {
      await setupNotificationPermission();
      const task = makeTask();
      await openWith([task]);
      await emit('session://exit', { taskId: task.id, reason: 'done' });
      expect(shown).toEqual([]);
    } finally {
      RecordingNotification.permission = 'granted';
      RecordingNotification.requestPermission = async () => 'granted';
    }
  });
});
