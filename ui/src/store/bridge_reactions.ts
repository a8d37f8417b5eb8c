// The page's reactions to the back end's event channels: changes made outside the
// page (agents, sync, headless jobs, git work) reach the store only through these.
// The root view subscribes once when the page starts.
import { invoke, listen, type ArgsOf, type CommandName, type PageEvents, type Unlisten } from '../bridge';
import { getAppStore } from './app_store';
import { findLoadedTask } from './selectors';
import { SESSION_END } from './state';
import { notifications } from './notifications';
import { runFailureText } from './task_events';
import type { AppState } from './state';
import type { ApprovalRequest, TaskSummary } from './types';

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

function topLevelTask(taskId: string): TaskSummary | undefined {
  return getAppStore()
    .getState()
    .tasks.find((task) => task.id === taskId);
}

// The named top-level tasks of the open project, in the order named (undefined for
// one not listed); one pass over the list, with nothing built of all its tasks.
function topLevelTasks(taskIds: readonly string[]): (TaskSummary | undefined)[] {
  const { tasks } = getAppStore().getState();
  if (taskIds.length === 1) return [tasks.find((task) => task.id === taskIds[0])];
  const found = new Map<string, TaskSummary | undefined>(taskIds.map((taskId) => [taskId, undefined]));
  for (const task of tasks) if (found.has(task.id)) found.set(task.id, task);
  return taskIds.map((taskId) => found.get(taskId));
}

// The named tasks (top-level or sub-tasks) whose agent is working.
function workingTasks(store: AppState, taskIds: readonly string[]): Set<string> {
  const isWorking = (task: TaskSummary | null | undefined) => task?.session?.running === true;
  if (taskIds.length === 1) return new Set(isWorking(findLoadedTask(store, taskIds[0])) ? taskIds : []);
  const named = new Set(taskIds);
  const working = new Set<string>();
  const note = (task: TaskSummary) => {
    if (isWorking(task) && named.has(task.id)) working.add(task.id);
  };
  store.tasks.forEach(note);
  store.allSubtasks.forEach(note);
  if (store.detailTask) note(store.detailTask);
  return working;
}

// True when the event names the open project.
function forOpenProject(payload: { projectId: string }): boolean {
  const { currentProjectId } = getAppStore().getState();
  return currentProjectId !== null && payload.projectId === currentProjectId;
}

// Calls a command on the event's behalf; its failure is not the user's concern.
async function quietly<K extends CommandName>(cmd: K, ...args: ArgsOf<K>): Promise<void> {
  try {
    await invoke(cmd, ...args);
  } catch {
    // The back end treats a late or repeated report as done.
  }
}

// Reads again the tasks of the open project that changed elsewhere, and only those
// (their parents with them), and the open detail when it is one of them; then
// announces, together, the top-level tasks that have just moved to needs_attention.
async function reloadChanged(taskIds: readonly string[]): Promise<void> {
  if (taskIds.length === 0) return;
  const store = getAppStore().getState();
  const before = topLevelTasks(taskIds).map((task) => task?.state);
  // A working agent's transcript grows with its every step, and its usage with it.
  const running = workingTasks(store, taskIds);
  const working = (taskId: string) => running.has(taskId);
  const open = store.selectedTaskId !== null && taskIds.includes(store.selectedTaskId) ? store.selectedTaskId : null;
  for (const taskId of taskIds) if (taskId !== open && working(taskId)) store.invalidateTaskUsage(taskId);
  const reloaded = store.refreshTasks(taskIds);
  if (open !== null) store.refreshDetailOf(open, { usage: working(open) });
  // The check waits for the read itself, however long it takes to come back.
  await reloaded;
  const moved = topLevelTasks(taskIds).flatMap((task, at) =>
    task?.state === 'needs_attention' && before[at] !== 'needs_attention' ? [{ title: task.title, reason: task.attentionReason }] : [],
  );
  notifications.needAttention(moved);
}

const HEADLESS_NOTIFICATIONS: Record<string, (title: string) => void> = {
  ai_review: notifications.aiReviewComplete,
  generate_tasks: notifications.subtasksGenerated,
  ask_question: notifications.questionAnswered,
};

// What the error banner says of a failed job, by its kind.
const HEADLESS_FAILURES: Record<string, string> = {
  ai_review: 'The AI review failed',
  generate_tasks: 'Generating sub-tasks failed',
  ask_question: 'The question was not answered',
};

// The channels the root view follows, each with its reaction to the channel's payload.
type RootChannel = Exclude<keyof PageEvents, 'session://output' | 'planning://output'>;
type Reactions = { [K in RootChannel]: (payload: PageEvents[K]) => void | Promise<void> };

// The payloads' fields are still read with care (text, typeof): a field the back
// end leaves out reads as empty rather than as undefined.
const reactions: Reactions = {
  async 'task://updated'(payload) {
    if (!forOpenProject(payload)) return;
    await reloadChanged([text(payload.taskId)]);
  },

  async 'tasks://updated'(payload) {
    if (!forOpenProject(payload)) return;
    await reloadChanged(Array.isArray(payload.taskIds) ? payload.taskIds.map(text) : []);
  },

  'session://permission-state'(payload) {
    if (!forOpenProject(payload)) return;
    const taskId = text(payload.taskId);
    const store = getAppStore().getState();
    void store.refreshTasks([taskId]);
    if (store.selectedTaskId === taskId) void store.loadDetail(taskId);
    const task = topLevelTask(taskId);
    if (payload.waiting === true && task) notifications.waitingForPermission(task.title);
  },

  async 'session://should-stop'(payload) {
    const taskId = text(payload.taskId);
    // The event's project id goes back as the event gave it.
    await quietly('stop_session', { projectId: payload.projectId, taskId });
    if (forOpenProject(payload)) void getAppStore().getState().refreshTask(taskId, SESSION_END);
    const task = topLevelTask(taskId);
    if (task) notifications.readyForReview(task.title);
  },

  async 'session://exit'(payload) {
    const taskId = text(payload.taskId);
    const store = getAppStore();
    const task = topLevelTask(taskId);
    if (task) notifications.sessionComplete(task.title);
    const projectId = store.projectOfTask(taskId) ?? store.getState().currentProjectId;
    if (projectId !== null) await quietly('session_exited', { projectId, taskId, reason: text(payload.reason) });
    void store.getState().refreshTask(taskId, SESSION_END);
  },

  'session://headless-done'(payload) {
    const taskId = text(payload.taskId);
    const store = getAppStore().getState();
    store.clearAiReviewing(taskId);
    store.clearGeneratingTasks(taskId);
    store.clearAskingQuestions(taskId);
    void store.refreshTask(taskId);
    const failure = runFailureText(payload);
    if (failure !== null) {
      getAppStore().setState({ error: `${HEADLESS_FAILURES[text(payload.kind)] ?? 'The agent job failed'}: ${failure}` });
      return;
    }
    const task = topLevelTask(taskId);
    const raise = HEADLESS_NOTIFICATIONS[text(payload.kind)];
    if (task && raise) raise(task.title);
  },

  'planning://done'(payload) {
    const taskId = text(payload.taskId);
    const store = getAppStore().getState();
    store.clearPlanningSending(taskId);
    void store.refreshTask(taskId);
  },

  'git://progress'(payload) {
    const taskId = text(payload.taskId);
    // "done" ends a merge or rebase: its indicator goes.
    getAppStore()
      .getState()
      .setGitProgress(taskId, payload.phase === 'done' ? '' : text(payload.message));
  },

  async 'tool://approval-request'(payload) {
    if (!forOpenProject(payload)) return;
    const request: ApprovalRequest = {
      projectId: text(payload.projectId),
      taskId: text(payload.taskId),
      requestId: text(payload.requestId),
      toolName: text(payload.toolName),
      toolInput: payload.toolInput,
      cwd: text(payload.cwd),
      alwaysAllowRule: typeof payload.alwaysAllowRule === 'string' ? payload.alwaysAllowRule : null,
      wholeInputBytes: typeof payload.wholeInputBytes === 'number' ? payload.wholeInputBytes : null,
    };
    const queued = getAppStore().getState().addPendingApproval(request);
    notifications.waitingForPermission(topLevelTask(request.taskId)?.title ?? null);
    await queued;
  },

  'tool://approval-resolved'(payload) {
    getAppStore().getState().removePendingApproval(text(payload.requestId));
  },
};

export const ROOT_CHANNELS = Object.keys(reactions) as RootChannel[];

function subscribe<K extends RootChannel>(channel: K): Unlisten {
  const react: Reactions[K] = reactions[channel];
  return listen(channel, (payload) => {
    const reaction = react(payload);
    if (reaction) reaction.catch((error: unknown) => console.error(`Reaction to ${channel} failed:`, error));
  });
}

// Subscribes the root view's reactions; the answer ends every subscription.
export function subscribeToBridgeEvents(): Unlisten {
  const ends = ROOT_CHANNELS.map(subscribe);
  return () => ends.forEach((end) => end());
}
