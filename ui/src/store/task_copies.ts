// The page holds one task in several places at once: the task lists, the sub-task
// lists of expanded rows, and the detail (the task, its parent and its sub-tasks).
// A task a command answered with replaces every one of them, so that nothing has
// to be read again to show it. The replacement keeps the copy's own value of every
// field the edit left as it was (or an equal value another copy holds), so that a
// view which shows only such fields is handed the same values and is not drawn
// again (a rename redraws the title, not the labels or the banners).
import { sameJson } from './same_json';
import type { AppFields } from './state';
import { summaryOf } from './task_lists';
import type { Task, TaskSummary } from './types';

type TaskCopies = Pick<AppFields, 'tasks' | 'allSubtasks' | 'subtasksByParent' | 'detailTask' | 'detailParent' | 'detailSubtasks'>;

// Only the reads overlay the agent's permission-waiting flag; an edit's answer
// carries the stored one, so a copy of the same running session keeps what it knew.
function keepWaitingFlag<T extends TaskSummary>(task: T, copy: T): T {
  const { session } = task;
  const known = copy.session;
  if (!session?.running || known?.sessionId !== session.sessionId || known.waitingForPermission === session.waitingForPermission) {
    return task;
  }
  return { ...task, session: { ...session, waitingForPermission: known.waitingForPermission } };
}

// Replaces the copies of one task with an answer (the whole task for the detail, its
// summary for the lists). Copies that are one object (a task in the list and among
// the sub-tasks) are replaced once. Of each field the answer left as it was, the
// value of the first copy compared is kept and handed to every other copy that holds
// an equal value, so that the copies come to share it and the next edit finds them
// equal at once instead of comparing copy by copy; no view reads two copies of one
// task at once.
function replacerFor<T extends TaskSummary>(task: T): (copy: T) => T {
  const replaced = new Map<T, T>();
  const kept = new Map<keyof T, unknown>();
  const fields = Object.keys(task) as (keyof T)[];
  // The answer with an equal copy's value in every field that holds the same; the
  // copy itself when it already holds all of them.
  function sharingUnchanged(answer: T, copy: T): T {
    let changed = false;
    const shared = { ...answer } as Record<keyof T, unknown>;
    for (const field of fields) {
      const own = copy[field];
      // The waiting flag overlaid for this copy is its own, not the answer's.
      const fromAnswer = answer[field] === task[field];
      const knownSame = fromAnswer && kept.has(field) && kept.get(field) === own;
      if (!knownSame && !sameJson(answer[field], own)) {
        changed = true;
        continue;
      }
      if (fromAnswer && !kept.has(field)) kept.set(field, own);
      const value = fromAnswer ? kept.get(field) : own;
      shared[field] = value;
      if (value !== own) changed = true;
    }
    return changed ? (shared as T) : copy;
  }
  return (copy) => {
    let next = replaced.get(copy);
    if (next === undefined) {
      next = sharingUnchanged(keepWaitingFlag(task, copy), copy);
      replaced.set(copy, next);
    }
    return next;
  };
}

function replaceIn<T extends TaskSummary>(list: T[], taskId: string, replace: (copy: T) => T): T[] {
  const index = list.findIndex((entry) => entry.id === taskId);
  if (index === -1) return list;
  const next = replace(list[index]);
  if (next === list[index]) return list;
  const copy = [...list];
  copy[index] = next;
  return copy;
}

const replaceOne = <T extends TaskSummary>(copy: T | null, taskId: string, replace: (copy: T) => T): T | null =>
  copy !== null && copy.id === taskId ? replace(copy) : copy;

// The changed fields: every list or slot that holds the task, each a new copy;
// the others stay the same objects, so views that show them are not redrawn.
export function withTaskInPlace(state: TaskCopies, task: Task): Partial<TaskCopies> {
  const change: Partial<TaskCopies> = {};
  const replace = replacerFor(summaryOf(task));
  for (const field of ['tasks', 'allSubtasks', 'detailSubtasks'] as const) {
    const next = replaceIn(state[field], task.id, replace);
    if (next !== state[field]) change[field] = next;
  }
  let groups: Record<string, TaskSummary[]> | null = null;
  for (const [parentId, list] of Object.entries(state.subtasksByParent)) {
    const next = replaceIn(list, task.id, replace);
    if (next === list) continue;
    groups ??= { ...state.subtasksByParent };
    groups[parentId] = next;
  }
  if (groups) change.subtasksByParent = groups;
  const parent = replaceOne(state.detailParent, task.id, replace);
  if (parent !== state.detailParent) change.detailParent = parent;
  const whole = replaceOne(state.detailTask, task.id, replacerFor(task));
  if (whole !== state.detailTask) change.detailTask = whole;
  return change;
}

// Whether two copies of a task record the same commits and merges, whose change
// moves the task branch.
export function sameBranchRecords(a: Task, b: Task): boolean {
  const same = (x: { repo: string; sha: string }[], y: { repo: string; sha: string }[]) =>
    x.length === y.length && x.every((record, index) => record.sha === y[index].sha && record.repo === y[index].repo);
  return same(a.commits, b.commits) && same(a.mergeCommits, b.mergeCommits);
}
