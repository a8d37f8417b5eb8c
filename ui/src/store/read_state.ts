// The unread marker: per project, the updatedAt last seen of each task. A task is
// unread when it changed after the user last saw it. Each function answers the
// map it was given when nothing changes, so callers know whether to store it.
import type { Task } from './types';

export type ReadMap = Record<string, number>;

// A task the map has never seen is not unread; seeding gives it an entry.
export function isUnread(readMap: ReadMap, task: Pick<Task, 'id' | 'updatedAt'>): boolean {
  const seen = readMap[task.id];
  return seen !== undefined && task.updatedAt > seen;
}

export function markRead(readMap: ReadMap, task: Pick<Task, 'id' | 'updatedAt'>): ReadMap {
  if (readMap[task.id] === task.updatedAt) return readMap;
  return { ...readMap, [task.id]: task.updatedAt };
}

// Gives every task without an entry one: before the project's first seeding
// everything that exists counts as read; afterwards a newcomer (made by an agent,
// imported, pulled by sync) counts as unread until it is opened.
export function seedReadMap(readMap: ReadMap, tasks: readonly Task[], alreadySeeded: boolean): ReadMap {
  let next = readMap;
  for (const task of tasks) {
    if (next[task.id] !== undefined) continue;
    if (next === readMap) next = { ...readMap };
    next[task.id] = alreadySeeded ? 0 : task.updatedAt;
  }
  return next;
}
