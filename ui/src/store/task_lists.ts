// The open project's task lists as the page holds them: summaries of its top-level
// tasks, most recently updated first, and of its sub-tasks, by number, as the back
// end lists them (TaskSummary: what the list, the board and the sidebar draw). A
// change made elsewhere is put in place task by task, from a read of the tasks it
// named, rather than by reading the lists again.
import { sameJson } from './same_json';
import type { AppFields } from './state';
import type { Task, TaskSummary } from './types';

type Lists = Pick<AppFields, 'tasks' | 'allSubtasks' | 'subtasksByParent' | 'expandedTaskIds'>;

// The fields of a summary, by which a whole task is cut down to one. The type holds
// the table to the generated record: a field more or less fails the type check.
const SUMMARY_FIELDS: { [K in keyof TaskSummary]: true } = {
  id: true,
  number: true,
  title: true,
  state: true,
  priority: true,
  assignee: true,
  initiative: true,
  parentId: true,
  labels: true,
  codeRefs: true,
  session: true,
  attentionReason: true,
  childCount: true,
  numberPending: true,
  createdAt: true,
  updatedAt: true,
};
const SUMMARY_KEYS = Object.keys(SUMMARY_FIELDS) as (keyof TaskSummary)[];

export function summaryOf(task: Task | TaskSummary): TaskSummary {
  const summary = {} as Record<keyof TaskSummary, unknown>;
  for (const key of SUMMARY_KEYS) summary[key] = task[key];
  return summary as TaskSummary;
}

// The sub-tasks by parent, each group in the list's order.
export function groupByParent(subtasks: readonly TaskSummary[]): Map<string, TaskSummary[]> {
  const groups = new Map<string, TaskSummary[]>();
  for (const sub of subtasks) {
    if (sub.parentId === null) continue;
    const group = groups.get(sub.parentId);
    if (group) group.push(sub);
    else groups.set(sub.parentId, [sub]);
  }
  return groups;
}

const newestUpdateFirst = (a: TaskSummary, b: TaskSummary) => b.updatedAt - a.updatedAt;
const lowestNumberFirst = (a: TaskSummary, b: TaskSummary) => a.number - b.number;

// The list with the tasks read put in (those of the other kind taken out), in the
// list's order; the list itself when nothing in it changed. A copy read that equals
// the one held keeps the one held, and a changed one keeps the held values of the
// fields it left as they were, so that views showing only those are not drawn again.
// The list is in its order already: only the tasks whose place may change (new ones,
// and those whose sort key changed) are sorted, and merged into the others, so that a
// read of a few tasks costs a pass over the list rather than a sort of all of it. The
// result is what a stable sort of the list with the changes put in place would give.
function withRead(
  list: TaskSummary[],
  read: ReadonlyMap<string, TaskSummary>,
  belongs: (task: TaskSummary) => boolean,
  order: (a: TaskSummary, b: TaskSummary) => number,
): TaskSummary[] {
  let changed = false;
  const placed = new Set<string>();
  // The tasks that keep their place, and those to be placed by the order, each with
  // its index in the list (a new task's comes after all of them) for a tie.
  const staying: Placed[] = [];
  const moving: Placed[] = [];
  list.forEach((held, index) => {
    const fresh = read.get(held.id);
    if (fresh === undefined) {
      staying.push({ task: held, index });
      return;
    }
    placed.add(held.id);
    if (!belongs(fresh)) {
      changed = true;
      return;
    }
    const task = withHeldValues(held, fresh);
    if (task === held) {
      staying.push({ task, index });
      return;
    }
    changed = true;
    (order(held, task) === 0 ? staying : moving).push({ task, index });
  });
  for (const fresh of read.values()) {
    if (placed.has(fresh.id) || !belongs(fresh)) continue;
    changed = true;
    moving.push({ task: fresh, index: list.length + moving.length });
  }
  if (!changed) return list;
  const before = (a: Placed, b: Placed) => order(a.task, b.task) || a.index - b.index;
  moving.sort(before);
  const next: TaskSummary[] = [];
  let stay = 0;
  let move = 0;
  while (stay < staying.length && move < moving.length) {
    next.push(before(moving[move], staying[stay]) < 0 ? moving[move++].task : staying[stay++].task);
  }
  while (stay < staying.length) next.push(staying[stay++].task);
  while (move < moving.length) next.push(moving[move++].task);
  return next;
}

interface Placed {
  task: TaskSummary;
  index: number;
}

// The summary read, with the held copy's value of every field that reads the same;
// the held copy itself when every field does.
function withHeldValues(held: TaskSummary, fresh: TaskSummary): TaskSummary {
  let same = true;
  const merged = { ...fresh } as Record<keyof TaskSummary, unknown>;
  for (const key of SUMMARY_KEYS) {
    if (sameJson(held[key], fresh[key])) merged[key] = held[key];
    else same = false;
  }
  return same ? held : (merged as TaskSummary);
}

// The lists with the summaries read for some tasks (a task read is top-level while it
// has no parent), and the sub-tasks shown under each expanded row that changed.
export function withReadSummaries(state: Lists, summaries: readonly TaskSummary[]): Partial<Lists> {
  const read = new Map(summaries.map((task) => [task.id, task]));
  const change: Partial<Lists> = {};
  const tasks = withRead(state.tasks, read, (task) => task.parentId === null, newestUpdateFirst);
  if (tasks !== state.tasks) change.tasks = tasks;
  const allSubtasks = withRead(state.allSubtasks, read, (task) => task.parentId !== null, lowestNumberFirst);
  if (allSubtasks === state.allSubtasks) return change;
  change.allSubtasks = allSubtasks;
  // The expanded rows whose sub-tasks were read, before or after the read.
  const parents = new Set(summaries.map((task) => task.parentId));
  for (const held of state.allSubtasks) if (read.has(held.id)) parents.add(held.parentId);
  const expanded = Object.keys(state.expandedTaskIds).filter((parentId) => parents.has(parentId));
  if (expanded.length === 0) return change;
  const groups = groupByParent(allSubtasks);
  const byParent = { ...state.subtasksByParent };
  for (const parentId of expanded) byParent[parentId] = groups.get(parentId) ?? [];
  change.subtasksByParent = byParent;
  return change;
}
