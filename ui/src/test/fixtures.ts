// Small builders of back-end records and a scripted fake back end for the tests.
import { act } from '@testing-library/react';
import { createFakeTransport, setTransport, type FakeTransport } from '../bridge';
import { whenStartPainted } from '../store/page_start';
import { summaryOf } from '../store/task_lists';
import type { CommandArgs } from '../bridge';
import type { Project, Task, TaskTextMatch } from '../store/types';

let counter = 0;

export function makeTask(overrides: Partial<Task> = {}): Task {
  counter += 1;
  return {
    id: `task-${counter}`,
    number: counter,
    title: `Task ${counter}`,
    description: '',
    state: 'todo',
    priority: 'none',
    assignee: null,
    initiative: null,
    model: null,
    parentId: null,
    labels: [],
    codeRefs: [],
    comments: [],
    session: null,
    planning: null,
    attentionReason: null,
    mergeCommits: [],
    pullRequests: [],
    commits: [],
    toolCallStats: { autoAccepted: 0, userAccepted: 0, denied: 0 },
    childCount: 0,
    numberPending: false,
    createdAt: 1_000 + counter,
    updatedAt: 1_000 + counter,
    ...overrides,
  };
}

export function makeProject(overrides: Partial<Project> = {}): Project {
  return { id: 'p1', name: 'Web frontend', key: 'WEB', repoPaths: [], archived: false, isCloud: false, ...overrides };
}

// Every description and comment of the tasks that holds the (lower-cased) query,
// handed over whole, as the back end's search may.
export function wholeTextMatches(tasks: readonly Task[], query: string): TaskTextMatch[] {
  const holds = (text: string) => text.toLowerCase().includes(query);
  const whole = (task: Task, field: string, text: string) => ({ taskId: task.id, field, text, cutBefore: false, cutAfter: false });
  return tasks.flatMap((task) => [
    ...(holds(task.description) ? [whole(task, 'description', task.description)] : []),
    ...task.comments.filter((comment) => holds(comment.body)).map((comment) => whole(task, 'comment', comment.body)),
  ]);
}

export interface FakeBackend {
  transport: FakeTransport;
  projects: Project[];
  // Top-level tasks and sub-tasks by project id.
  tasks: Record<string, Task[]>;
  subtasks: Record<string, Task[]>;
  callsOf(cmd: string): CommandArgs[];
  // Changes a stored task as an edit command would, and answers it.
  update(taskId: string, change: Partial<Task>): Task;
  // Answers cmd with the task changed as change(args) says.
  handleEdit(cmd: string, change: (args: CommandArgs) => Partial<Task>): void;
}

// A back end that answers the reads the page makes on its main paths from the
// lists above; a test overrides any command with transport.handle.
export function fakeBackend({ projects = [makeProject()], tasks = [] as Task[], subtasks = [] as Task[] } = {}): FakeBackend {
  const backend: FakeBackend = {
    transport: createFakeTransport(),
    projects,
    tasks: { [projects[0]?.id ?? 'p1']: tasks },
    subtasks: { [projects[0]?.id ?? 'p1']: subtasks },
    callsOf: (cmd) => backend.transport.calls.filter((call) => call.cmd === cmd).map((call) => call.args),
    update(taskId, change) {
      for (const lists of [backend.tasks, backend.subtasks]) {
        for (const [projectId, list] of Object.entries(lists)) {
          const index = list.findIndex((task) => task.id === taskId);
          if (index === -1) continue;
          const updated = { ...list[index], ...change, updatedAt: list[index].updatedAt + 1 };
          lists[projectId] = list.map((task, at) => (at === index ? updated : task));
          return updated;
        }
      }
      throw `task not found: ${taskId}`;
    },
    handleEdit(cmd, change) {
      backend.transport.handle(cmd, (args) => backend.update(args.taskId as string, change(args)));
    },
  };
  const all = (projectId: unknown) => [
    ...(backend.tasks[projectId as string] ?? []),
    ...(backend.subtasks[projectId as string] ?? []),
  ];
  const find = (args: CommandArgs) => {
    const task = all(args.projectId).find((entry) => entry.id === args.taskId);
    if (!task) throw `task not found: ${String(args.taskId)}`;
    return task;
  };
  const { transport } = backend;
  transport.handle('list_projects', () => backend.projects);
  transport.handle('check_environment', () => ({ claudeFound: true, claudePath: '/usr/bin/claude', claudeVersion: '1.0' }));
  transport.handle('reconcile_project', () => 0);
  transport.handle('list_tasks', (args) => backend.tasks[args.projectId as string] ?? []);
  transport.handle('list_all_subtasks', (args) => backend.subtasks[args.projectId as string] ?? []);
  // The page's own reads answer summaries, as the back end's do.
  transport.handle('list_task_summaries', (args) => (backend.tasks[args.projectId as string] ?? []).map(summaryOf));
  transport.handle('list_all_subtask_summaries', (args) => (backend.subtasks[args.projectId as string] ?? []).map(summaryOf));
  transport.handle('get_task_summaries', (args) => {
    const named = new Set(args.taskIds as string[]);
    const tasks = all(args.projectId);
    for (const task of tasks) if (named.has(task.id) && task.parentId !== null) named.add(task.parentId);
    return tasks.filter((task) => named.has(task.id)).map(summaryOf);
  });
  // As the back end answers when its index names few tasks: every task's matches at once.
  transport.handle('search_task_texts', (args) => ({
    matches: wholeTextMatches(all(args.projectId), String(args.query)),
    checked: (args.taskIds as string[]).length,
    complete: true,
  }));
  transport.handle('list_labels', () => []);
  transport.handle('list_subtasks', (args) => all(args.projectId).filter((task) => task.parentId === args.parentId));
  transport.handle('list_events', () => []);
  transport.handle('get_task', find);
  transport.handle('branch_has_commits', () => false);
  transport.handle('task_usage', () => ({
    inputTokens: 0,
    outputTokens: 0,
    cacheCreationTokens: 0,
    cacheReadTokens: 0,
    totalCostUsd: 0,
    byModel: [],
  }));
  transport.handle('code_tree', () => []);
  transport.handle('get_sync_status', () => ({ status: 'disabled' }));
  transport.handle('stop_session', find);
  transport.handle('session_exited', () => null);
  transport.handle('change_state', (args) => ({ ...find(args), state: args.newState, updatedAt: Date.now() }));
  transport.handle('start_task', (args) => ({ ...find(args), state: args.plan ? 'planning' : 'in_progress' }));
  transport.handle('set_priority', (args) => ({ ...find(args), priority: args.priority }));
  setTransport(transport);
  return backend;
}

// Lets pending promise callbacks run (replies of the fake back end).
export async function settle(rounds = 5): Promise<void> {
  for (let round = 0; round < rounds; round += 1) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
}

// Lets a rendered page's start run until it has painted what it opened with and done
// what follows that paint. (React holds the start's updates back while an act()
// waits, so the wait for the paint is made of short ones.)
export async function settleStart(): Promise<void> {
  let painted = false;
  void whenStartPainted().then(() => (painted = true));
  while (!painted) await act(() => new Promise((resolve) => setTimeout(resolve, 5)));
  await act(() => settle(20));
}
