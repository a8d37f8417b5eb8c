// The page holds one task in several places at once: the task lists, the sub-task
// lists of expanded rows, and the detail (the task, its parent and its sub-tasks).
// A task a command answered with replaces every one of them, so that nothing has
// to be read again to show it. The replacement keeps the copy's own value of every
// field the edit left as it was, so that a view which shows only such fields is
// handed the same values and is not drawn again (a rename redraws the title, not
// the labels or the banners).
import { sameJson } from './same_json';
import type { AppFields } from './state';
import type { Task } from './types';

type TaskCopies = Pick<AppFields, 'tasks' | 'allSubtasks' | 'subtasksByParent' | 'detailTask' | 'detailParent' | 'detailSubtasks'>;

// Only the reads overlay the agent's permission-waiting flag; an edit's answer
// carries the stored one, so a copy of the same running session keeps what it knew.
function keepWaitingFlag(task: Task, copy: Task): Task {
  const { session } = task;
  const known = copy.session;
  if (!session?.running || known?.sessionId !== session.sessionId || known.waitingForPermission === session.waitingForPermission) {
    return task;
  }
  return { ...task, session: { ...session, waitingForPermission: known.waitingForPermission } };
}

// The answer with the copy's value in every field that holds the same; the copy
// itself when no field changed.
function sharingUnchanged(task: Task, copy: Task): Task {
  let changed = false;
  const shared = { ...task };
  for (const field of Object.keys(task) as (keyof Task)[]) {
    if (sameJson(task[field], copy[field])) (shared as Record<keyof Task, unknown>)[field] = copy[field];
    else changed = true;
  }
  return changed ? shared : copy;
}

const replacement = (task: Task, copy: Task): Task => sharingUnchanged(keepWaitingFlag(task, copy), copy);

function replaceIn(list: Task[], task: Task): Task[] {
  const index = list.findIndex((entry) => entry.id === task.id);
  if (index === -1) return list;
  const next = replacement(task, list[index]);
  if (next === list[index]) return list;
  const copy = [...list];
  copy[index] = next;
  return copy;
}

const replaceOne = (copy: Task | null, task: Task): Task | null =>
  copy !== null && copy.id === task.id ? replacement(task, copy) : copy;

// The changed fields: every list or slot that holds the task, each a new copy;
// the others stay the same objects, so views that show them are not redrawn.
export function withTaskInPlace(state: TaskCopies, task: Task): Partial<TaskCopies> {
  const change: Partial<TaskCopies> = {};
  for (const field of ['tasks', 'allSubtasks', 'detailSubtasks'] as const) {
    const next = replaceIn(state[field], task);
    if (next !== state[field]) change[field] = next;
  }
  let groups: Record<string, Task[]> | null = null;
  for (const [parentId, list] of Object.entries(state.subtasksByParent)) {
    const next = replaceIn(list, task);
    if (next === list) continue;
    groups ??= { ...state.subtasksByParent };
    groups[parentId] = next;
  }
  if (groups) change.subtasksByParent = groups;
  for (const field of ['detailTask', 'detailParent'] as const) {
    const next = replaceOne(state[field], task);
    if (next !== state[field]) change[field] = next;
  }
  return change;
}

// Whether two copies of a task record the same commits and merges, whose change
// moves the task branch.
export function sameBranchRecords(a: Task, b: Task): boolean {
  const same = (x: { repo: string; sha: string }[], y: { repo: string; sha: string }[]) =>
    x.length === y.length && x.every((record, index) => record.sha === y[index].sha && record.repo === y[index].repo);
  return same(a.commits, b.commits) && same(a.mergeCommits, b.mergeCommits);
}
