import { describe, expect, it } from 'vitest';
import { makeTask } from '../test/fixtures';
import { withTaskInPlace } from './task_copies';
import { summaryOf } from './task_lists';
import type { Comment, Task } from './types';

const comments = (count: number): Comment[] =>
  Array.from({ length: count }, (_, index) => ({ id: `c${index}`, body: `Note ${index}`, author: { kind: 'user' }, createdAt: index }));

// Each copy as its own read would give it: equal values, none of them shared.
const asRead = (task: Task): Task => structuredClone(task);

// The lists hold the task's summary, the detail the whole task.
function copiesOf(task: Task) {
  const listed = summaryOf(asRead(task));
  return { tasks: [listed], allSubtasks: [listed], subtasksByParent: {}, detailTask: asRead(task), detailParent: null, detailSubtasks: [] };
}

describe('withTaskInPlace', () => {
  it('hands every copy one value of each field the edit left alone, and the edited field anew', () => {
    const task = makeTask({ comments: comments(3), labels: ['ui'] });
    const state = copiesOf(task);
    const change = withTaskInPlace(state, asRead({ ...task, title: 'Renamed' }));
    const [listed] = change.tasks!;
    expect(listed.title).toBe('Renamed');
    expect(listed).not.toHaveProperty('comments');
    expect(change.allSubtasks![0]).toBe(listed);
    expect(listed.labels).toBe(state.tasks[0].labels);
    expect(change.detailTask!.title).toBe('Renamed');
    expect(change.detailTask!.comments).toBe(state.detailTask.comments);

    // The copies now share their values: the next edit changes only its field.
    const next = { ...state, ...change };
    const again = withTaskInPlace(next, asRead({ ...task, title: 'Renamed again' }));
    expect(again.tasks![0].labels).toBe(listed.labels);
    expect(again.detailTask!.comments).toBe(change.detailTask!.comments);
    expect(withTaskInPlace(next, asRead({ ...task, title: 'Renamed' }))).toEqual({});
  });

  it.each([
    ['a comment added at the end', (list: Comment[]) => [...list, ...comments(4).slice(3)]],
    ['a comment edited at the start', (list: Comment[]) => [{ ...list[0], body: 'Changed' }, ...list.slice(1)]],
  ])('takes the answer\'s comments when they differ, and leaves the lists alone: %s', (_, edit) => {
    const task = makeTask({ comments: comments(3) });
    const state = copiesOf(task);
    const answer = asRead({ ...task, comments: edit(task.comments) });
    const change = withTaskInPlace(state, answer);
    expect(change.detailTask!.comments).toBe(answer.comments);
    expect(change.detailTask!.title).toBe(state.detailTask.title);
    expect(change.tasks).toBeUndefined();
  });

  it('keeps each copy\'s own waiting flag of a running session', () => {
    const session = { sessionId: 's1', workspace: '/w', running: true, waitingForPermission: false };
    const task = makeTask({ session });
    const state = copiesOf(task);
    state.detailTask = { ...state.detailTask, session: { ...session, waitingForPermission: true } };
    const change = withTaskInPlace(state, asRead({ ...task, title: 'Renamed' }));
    expect(change.tasks![0].session!.waitingForPermission).toBe(false);
    expect(change.detailTask!.session!.waitingForPermission).toBe(true);
  });
});
