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

export type TaskCopies = Pick<AppFields, 'tasks' | 'allSubtasks' | 'subtasksByParent' | 'detailTask' | 'detailParent' | 'detailSubtasks'>;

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

// The fields of `copies` that hold the task, each with its copies replaced (lists
// and slots anew, the others left out); `replace` answers a copy itself to keep it.
// The whole task of the detail has a replacer of its own.
function replaceTaskCopies(
  copies: Partial<TaskCopies>,
  taskId: string,
  replace: (copy: TaskSummary) => TaskSummary,
  replaceWhole: (copy: Task) => Task,
): Partial<TaskCopies> {
  const change: Partial<TaskCopies> = {};
  for (const field of ['tasks', 'allSubtasks', 'detailSubtasks'] as const) {
    const list = copies[field];
    if (list === undefined) continue;
    const next = replaceIn(list, taskId, replace);
    if (next !== list) change[field] = next;
  }
  if (copies.subtasksByParent !== undefined) {
    let groups: Record<string, TaskSummary[]> | null = null;
    for (const [parentId, list] of Object.entries(copies.subtasksByParent)) {
      const next = replaceIn(list, taskId, replace);
      if (next === list) continue;
      groups ??= { ...copies.subtasksByParent };
      groups[parentId] = next;
    }
    if (groups) change.subtasksByParent = groups;
  }
  if (copies.detailParent !== undefined) {
    const parent = replaceOne(copies.detailParent, taskId, replace);
    if (parent !== copies.detailParent) change.detailParent = parent;
  }
  if (copies.detailTask !== undefined) {
    const whole = replaceOne(copies.detailTask, taskId, replaceWhole);
    if (whole !== copies.detailTask) change.detailTask = whole;
  }
  return change;
}

// The changed fields: every list or slot that holds the task, each a new copy;
// the others stay the same objects, so views that show them are not redrawn.
export function withTaskInPlace(state: TaskCopies, task: Task): Partial<TaskCopies> {
  return replaceTaskCopies(state, task.id, replacerFor(summaryOf(task)), replacerFor(task));
}

// The copy with the given fields (those it holds: the lists' summaries hold no
// description), or the copy itself when it holds them already.
export function withFields<T extends TaskSummary>(copy: T, fields: Partial<Task>): T {
  const held = Object.entries(fields).filter(([field]) => field in copy);
  if (held.every(([field, value]) => sameJson((copy as Record<string, unknown>)[field], value))) return copy;
  return { ...copy, ...Object.fromEntries(held) };
}

// The copies of one task among `copies`, each as `replace` answers it (the copy
// itself to keep it). Copies that are one object stay one.
export function mapTaskCopies(
  copies: Partial<TaskCopies>,
  taskId: string,
  replace: <T extends TaskSummary>(copy: T) => T,
): Partial<TaskCopies> {
  const done = new Map<TaskSummary, TaskSummary>();
  const once = <T extends TaskSummary>(copy: T): T => {
    let next = done.get(copy) as T | undefined;
    if (next === undefined) done.set(copy, (next = replace(copy)));
    return next;
  };
  return replaceTaskCopies(copies, taskId, once, once);
}

// The copies of one task with the fields `patchOf` answers for each, or as they were
// where it answers null; `replaced`, when given, learns each new copy with the one
// it replaced.
export function patchTaskCopies(
  copies: Partial<TaskCopies>,
  taskId: string,
  patchOf: (copy: TaskSummary) => Partial<Task> | null,
  replaced?: Map<TaskSummary, TaskSummary>,
): Partial<TaskCopies> {
  return mapTaskCopies(copies, taskId, (copy) => {
    const fields = patchOf(copy);
    const next = fields === null ? copy : withFields(copy, fields);
    if (next !== copy) replaced?.set(next, copy);
    return next;
  });
}

// Whether two copies of a task record the same commits and merges, whose change
// moves the task branch.
export function sameBranchRecords(a: Task, b: Task): boolean {
  const same = (x: { repo: string; sha: string }[], y: { repo: string; sha: string }[]) =>
    x.length === y.length && x.every((record, index) => record.sha === y[index].sha && record.repo === y[index].repo);
  return same(a.commits, b.commits) && same(a.mergeCommits, b.mergeCommits);
}
