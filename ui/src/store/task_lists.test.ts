import { describe, expect, it } from 'vitest';
import { makeTask } from '../test/fixtures';
import { summaryOf, withReadSummaries } from './task_lists';
import type { Task, TaskSummary } from './types';

const summary = (overrides: Partial<Task> = {}) => summaryOf(makeTask(overrides));

function lists(tasks: TaskSummary[], allSubtasks: TaskSummary[] = [], expanded: string[] = []) {
  const subtasksByParent = Object.fromEntries(expanded.map((id) => [id, allSubtasks.filter((sub) => sub.parentId === id)]));
  return { tasks, allSubtasks, subtasksByParent, expandedTaskIds: Object.fromEntries(expanded.map((id) => [id, true as const])) };
}

describe('withReadSummaries', () => {
  it('puts a changed task in place by its update, and keeps every other copy as it was', () => {
    const [a, b, c] = [summary({ updatedAt: 30 }), summary({ updatedAt: 20 }), summary({ updatedAt: 10 })];
    const state = lists([a, b, c]);
    const change = withReadSummaries(state, [{ ...c, title: 'Renamed', updatedAt: 40 }]);
    expect(change.tasks!.map((task) => task.title)).toEqual(['Renamed', a.title, b.title]);
    expect(change.tasks![1]).toBe(a);
    expect(change.tasks![2]).toBe(b);
    expect(change.allSubtasks).toBeUndefined();
  });

  it('keeps the held value of every field a read left as it was, and the place of a task whose order is the same', () => {
    const [a, b, c] = [summary({ updatedAt: 30, labels: ['x'] }), summary({ updatedAt: 20, labels: ['y'] }), summary({ updatedAt: 10 })];
    const change = withReadSummaries(lists([a, b, c]), [{ ...structuredClone(b), title: 'Renamed' }]);
    expect(change.tasks!.map((task) => task.title)).toEqual([a.title, 'Renamed', c.title]);
    expect(change.tasks![1].labels).toBe(b.labels);
    expect(change.tasks![1].codeRefs).toBe(b.codeRefs);
  });

  it('places moved and new tasks as a stable sort would: after the tasks held with an equal order', () => {
    const [a, b, c] = [summary({ updatedAt: 30 }), summary({ updatedAt: 20 }), summary({ updatedAt: 20 })];
    const added = summary({ updatedAt: 20 });
    const change = withReadSummaries(lists([a, b, c]), [added, { ...a, updatedAt: 20 }]);
    expect(change.tasks!.map((task) => task.id)).toEqual([a.id, b.id, c.id, added.id]);
    const later = withReadSummaries(lists([a, b, c]), [{ ...c, updatedAt: 40 }, { ...b, updatedAt: 5 }]);
    expect(later.tasks!.map((task) => task.id)).toEqual([c.id, a.id, b.id]);
  });

  it('changes nothing when what was read equals what is held', () => {
    const task = summary();
    expect(withReadSummaries(lists([task]), [structuredClone(task)])).toEqual({});
  });

  it('adds a new sub-task by number, with its parent read again, and shows it under its expanded parent', () => {
    const parent = summary({ updatedAt: 5 });
    const first = summary({ parentId: parent.id });
    const later = summary({ parentId: parent.id });
    const state = lists([parent], [later], [parent.id]);
    const change = withReadSummaries(state, [first, { ...parent, childCount: 2 }]);
    expect(change.allSubtasks).toEqual([first, later]);
    expect(change.subtasksByParent![parent.id]).toEqual([first, later]);
    expect(change.tasks![0].childCount).toBe(2);
  });

  it('moves a task read with a parent out of the top-level list, and back', () => {
    const parent = summary();
    const task = summary();
    const state = lists([parent, task]);
    const under = withReadSummaries(state, [{ ...task, parentId: parent.id }]);
    expect(under.tasks).toEqual([parent]);
    expect(under.allSubtasks!.map((sub) => sub.id)).toEqual([task.id]);
    const back = withReadSummaries({ ...state, ...under }, [task]);
    expect(back.tasks!.map((entry) => entry.id).sort()).toEqual([parent.id, task.id].sort());
    expect(back.allSubtasks).toEqual([]);
  });

  it('cuts a whole task down to its summary', () => {
    const whole = makeTask({ description: 'long', comments: [{ id: 'c', body: 'note', author: { kind: 'user' }, createdAt: 1 }] });
    const cut = summaryOf(whole);
    expect(cut).not.toHaveProperty('description');
    expect(cut).not.toHaveProperty('comments');
    expect(cut).toMatchObject({ id: whole.id, title: whole.title, labels: whole.labels, session: whole.session });
  });
});
