import { describe, expect, it } from 'vitest';
import { makeTask } from '../test/fixtures';
import { cursorTarget, moveAcrossColumns, moveInBoard, moveInList, neighbourState } from './cursor';
import type { ListRow } from './filters';
import type { Task, TaskState } from './types';

const rowsOf = (tasks: Task[]): ListRow[] => tasks.map((task) => ({ task, depth: 0 }));

describe('cursor in the list', () => {
  const [a, b, c] = [makeTask(), makeTask(), makeTask()];
  const rows = rowsOf([a, b, c]);

  it.each<[string, string | null, number, string | null]>([
    ['down from the first row', a.id, 1, b.id],
    ['up from the second row', b.id, -1, a.id],
    ['down on the last row stays', c.id, 1, c.id],
    ['up on the first row stays', a.id, -1, a.id],
    ['down without a cursor lands on the first row', null, 1, a.id],
    ['up without a cursor lands on the last row', null, -1, c.id],
    ['down from a task no longer shown lands on the first row', 'gone', 1, a.id],
  ])('%s', (_case, cursor, delta, expected) => {
    expect(moveInList(rows, cursor, delta)).toBe(expected);
  });

  it('leaves the cursor alone over an empty list', () => {
    expect(moveInList([], 'x', 1)).toBe('x');
  });
});

describe('cursor on the board', () => {
  const card = (state: TaskState, title: string) => makeTask({ state, title });
  const todo1 = card('todo', 'todo1');
  const todo2 = card('todo', 'todo2');
  const todo3 = card('todo', 'todo3');
  const review1 = card('in_review', 'review1');
  const done1 = card('done', 'done1');
  const canceled1 = card('canceled', 'canceled1');
  const set = [todo1, review1, todo2, done1, todo3, canceled1];

  it.each<[string, string | null, number, string]>([
    ['down within a column skips other columns', todo1.id, 1, todo2.id],
    ['down on the last card of a column stays', todo3.id, 1, todo3.id],
    ['down on a single-card column stays', review1.id, 1, review1.id],
    ['without a cursor, down lands on the first card of the first entry’s column', 'gone', 1, todo1.id],
    ['without a cursor, up lands on the last card of that column', 'gone', -1, todo3.id],
  ])('%s', (_case, cursor, delta, expected) => {
    expect(moveInBoard(set, cursor, delta)).toBe(expected);
  });

  it.each<[string, string | null, number, string | null]>([
    ['right from Todo skips the empty columns, same position or last card', todo3.id, 1, review1.id],
    ['right from In Review goes to Done', review1.id, 1, done1.id],
    ['left from Done skips back to In Review', done1.id, -1, review1.id],
    ['left from In Review keeps the position in Todo', review1.id, -1, todo1.id],
    ['right from Canceled has nowhere to go', canceled1.id, 1, canceled1.id],
    ['without a cursor the first entry is the start', null, 1, review1.id],
  ])('%s', (_case, cursor, delta, expected) => {
    expect(moveAcrossColumns(set, cursor, delta)).toBe(expected);
  });

  it('keeps the position when moving into a longer column', () => {
    const reviews = [card('in_review', 'r1'), card('in_review', 'r2')];
    const todos = [card('todo', 't1'), card('todo', 't2'), card('todo', 't3')];
    expect(moveAcrossColumns([...todos, ...reviews], reviews[1].id, -1)).toBe(todos[1].id);
  });

  it.each<[string, string | null, number, TaskState | null]>([
    ['next column of a todo card', todo1.id, 1, 'planning'],
    ['previous column of a todo card', todo1.id, -1, 'backlog'],
    ['past the last column', canceled1.id, 1, null],
    ['no cursor task: no fallback', null, 1, null],
  ])('moving the task: %s', (_case, cursor, delta, expected) => {
    expect(neighbourState(set, cursor, delta)).toBe(expected);
  });

  it('targets the cursor task, else the first shown, else none', () => {
    expect(cursorTarget(set, review1.id)).toBe(review1);
    expect(cursorTarget(set, 'gone')).toBe(todo1);
    expect(cursorTarget([], null)).toBeNull();
  });
});
