// The unread marker: per project, the updatedAt last seen of each task. A task is
// unread when it changed after the user last saw it.
import type { TaskSummary } from './types';

export type ReadMap = Record<string, number>;

// A task the map has never seen is not unread; seeding gives it an entry.
export function isUnread(readMap: ReadMap, task: Pick<TaskSummary, 'id' | 'updatedAt'>): boolean {
  const seen = readMap[task.id];
  return seen !== undefined && task.updatedAt > seen;
}

export const isMarkedRead = (readMap: ReadMap, task: Pick<TaskSummary, 'id' | 'updatedAt'>): boolean =>
  readMap[task.id] === task.updatedAt;

// Marks the task read in the map itself and answers that map. The map has an entry
// for every task of the project: a copy for each mark cost milliseconds between an
// edit's answer and the frame that shows it. Whoever marks tells the store's
// subscribers by a store change of its own (see noteRead).
export function markRead(readMap: ReadMap, task: Pick<TaskSummary, 'id' | 'updatedAt'>): ReadMap {
  readMap[task.id] = task.updatedAt;
  return readMap;
}

// Gives every task without an entry one: before the project's first seeding
// everything that exists counts as read; afterwards a newcomer (made by an agent,
// imported, pulled by sync) counts as unread until it is opened. Answers the map
// it was given when no entry was missing (nothing to store), else a changed copy.
export function seedReadMap(readMap: ReadMap, tasks: readonly TaskSummary[], alreadySeeded: boolean): ReadMap {
  let next = readMap;
  for (const task of tasks) {
    if (next[task.id] !== undefined) continue;
    if (next === readMap) next = { ...readMap };
    next[task.id] = alreadySeeded ? 0 : task.updatedAt;
  }
  return next;
}
