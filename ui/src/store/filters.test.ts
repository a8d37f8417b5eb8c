import { describe, expect, it } from 'vitest';
import { makeTask } from '../test/fixtures';
import { boardColumns, boardSet, DEFAULT_FILTERS, matchesFilters, mergeSorted, sortTasks, visibleRows, visibleTasks } from './filters';
import type { SortBy } from './types';
import type { Filters, TaskSummary } from './types';

const ref = (repo: string, path: string) => ({ repo, path, symbol: null, authoredSha: null, lineHint: null });
const filters = (change: Partial<Filters>): Filters => ({ ...DEFAULT_FILTERS, ...change });

describe('filter rule', () => {
  const task = makeTask({
    state: 'in_review',
    initiative: 'Checkout',
    labels: ['bug', 'ui'],
    codeRefs: [ref('app', 'src/main.rs')],
  });

  it.each<[string, Partial<Filters>, boolean]>([
    ['no filter', {}, true],
    ['one of the chosen states', { states: ['in_progress', 'in_review'] }, true],
    ['none of the chosen states', { states: ['done'] }, false],
    ['code area equal to a reference', { codeArea: 'app/src/main.rs' }, true],
    ['code area above a reference', { codeArea: 'app/src' }, true],
    ['code area that only shares a prefix', { codeArea: 'app/sr' }, false],
    ['repository alone as the area', { codeArea: 'app' }, true],
    ['initiative equal', { initiative: 'Checkout' }, true],
    ['initiative differing in case', { initiative: 'checkout' }, false],
    ['any one of the chosen labels', { labels: ['docs', 'ui'] }, true],
    ['none of the chosen labels', { labels: ['docs'] }, false],
    ['every part holding', { states: ['in_review'], labels: ['bug'], initiative: 'Checkout', codeArea: 'app' }, true],
    ['one part failing', { states: ['in_review'], labels: ['docs'] }, false],
  ])('%s', (_case, change, expected) => {
    expect(matchesFilters(task, filters(change))).toBe(expected);
  });

  it('matches a file-path area only for tasks that reference that file', () => {
    const tasks = [
      makeTask({ codeRefs: [ref('app', 'src/a.ts')] }),
      makeTask({ codeRefs: [ref('app', 'src/a.tsx')] }),
      makeTask({ codeRefs: [] }),
    ];
    expect(visibleTasks(tasks, filters({ codeArea: 'app/src/a.ts' }))).toEqual([tasks[0]]);
  });
});

describe('sorts', () => {
  const old = makeTask({ title: 'old, updated last', createdAt: 100, updatedAt: 900, priority: 'high' });
  const newer = makeTask({ title: 'newer urgent', createdAt: 200, updatedAt: 300, priority: 'urgent' });
  const newest = makeTask({ title: 'newest urgent', createdAt: 300, updatedAt: 400, priority: 'urgent' });
  const none = makeTask({ title: 'no priority', createdAt: 400, updatedAt: 500, priority: 'none' });
  const tasks = [old, newer, newest, none];
  const titles = (list: TaskSummary[]) => list.map((task) => task.title);

  it.each([
    ['created', ['no priority', 'newest urgent', 'newer urgent', 'old, updated last']],
    ['priority', ['newest urgent', 'newer urgent', 'old, updated last', 'no priority']],
    ['updated', ['old, updated last', 'no priority', 'newest urgent', 'newer urgent']],
  ] as const)('by %s', (sortBy, expected) => {
    expect(titles(sortTasks(tasks, sortBy))).toEqual(expected);
  });

  it('keeps the incoming order of equal keys and leaves the input alone', () => {
    const a = makeTask({ createdAt: 5 });
    const b = makeTask({ createdAt: 5 });
    const input = [b, a];
    expect(sortTasks(input, 'created')).toEqual([b, a]);
    expect(sortTasks(input, 'priority')).toEqual([b, a]);
    expect(input).toEqual([b, a]);
  });
});

describe('list rows and board set', () => {
  const parent = makeTask({ labels: ['bug'], childCount: 2, createdAt: 50 });
  const other = makeTask({ labels: ['bug'], createdAt: 40 });
  const first = makeTask({ parentId: parent.id, number: 1, labels: [] });
  const second = makeTask({ parentId: parent.id, number: 2, state: 'done' });

  it('lists an expanded task with its sub-tasks in their own order, unfiltered', () => {
    const rows = visibleRows(visibleTasks([parent, other], filters({ labels: ['bug'] })), { [parent.id]: true }, {
      [parent.id]: [first, second],
    });
    expect(rows.map((row) => [row.task.id, row.depth])).toEqual([
      [parent.id, 0],
      [first.id, 1],
      [second.id, 1],
      [other.id, 0],
    ]);
  });

  it('puts sub-tasks on the board and ignores the state filter there', () => {
    const set = boardSet([parent, other], [first, second], filters({ states: ['done'] }));
    expect(set).toHaveLength(4);
    const columns = boardColumns(set);
    expect(Object.keys(columns)).toHaveLength(9);
    expect(columns.done).toEqual([second]);
    expect(columns.todo.map((task) => task.id)).toEqual([first.id, parent.id, other.id]);
  });

  it('filters the board by label, initiative and code area', () => {
    expect(boardSet([parent, other], [first, second], filters({ labels: ['bug'] }))).toEqual([parent, other]);
  });
});

describe('merging two sorted lists', () => {
  // Equal keys on both sides and within each: the merge must keep the first list's
  // task first, as a stable sort of the two lists one after the other does.
  const tasks = [
    makeTask({ title: 't1', createdAt: 30, updatedAt: 5, priority: 'high' }),
    makeTask({ title: 't2', createdAt: 20, updatedAt: 5, priority: 'none' }),
    makeTask({ title: 't3', createdAt: 20, updatedAt: 9, priority: 'high' }),
  ];
  const subtasks = [
    makeTask({ title: 's1', createdAt: 20, updatedAt: 5, priority: 'high' }),
    makeTask({ title: 's2', createdAt: 40, updatedAt: 1, priority: 'urgent' }),
    makeTask({ title: 's3', createdAt: 10, updatedAt: 9, priority: 'none' }),
  ];

  it.each<SortBy>(['created', 'updated', 'priority'])('orders as one stable sort by %s', (sortBy) => {
    const merged = mergeSorted(sortTasks(tasks, sortBy), sortTasks(subtasks, sortBy), sortBy);
    expect(merged.map((task) => task.title)).toEqual(sortTasks([...tasks, ...subtasks], sortBy).map((task) => task.title));
  });

  it('answers the other list itself when one is empty', () => {
    const sorted = sortTasks(tasks, 'created');
    expect(mergeSorted(sorted, [], 'created')).toBe(sorted);
    expect(mergeSorted([], sorted, 'created')).toBe(sorted);
  });
});
