import { describe, expect, it } from 'vitest';
import { makeTask, wholeTextMatches } from '../test/fixtures';
import type { Task, TaskState, TaskTextMatch, TaskTextSearch } from '../store/types';
import { SearchRun, searchQuery, searchTasks, snippetAround, textsByTask, type AskTexts } from './task_search';

// The search with the texts the back end hands over for the query.
const search = (tasks: Task[], typed: string, states: TaskState[]) =>
  searchTasks(tasks, typed, states, textsByTask(wholeTextMatches(tasks, searchQuery(typed))));

const comment = (body: string) => ({ id: 'c', body, author: { kind: 'user' as const }, createdAt: 0 });
const ref = (repo: string, path: string, symbol: string | null = null) => ({ repo, path, symbol, authoredSha: null, lineHint: null });

describe('field order', () => {
  it.each([
    ['the title first', { title: 'OAuth login', description: 'oauth too' }, 'title', 'OAuth login'],
    ['then the description', { description: 'Uses OAuth here' }, 'description', 'Uses OAuth here'],
    ['then the first matching comment', { comments: [comment('nothing'), comment('the oauth bit'), comment('oauth again')] }, 'comment', 'the oauth bit'],
    ['then a label', { labels: ['backend', 'oauth-flow'] }, 'label', 'oauth-flow'],
    ['then a code reference with its symbol', { codeRefs: [ref('web', 'src/a.ts'), ref('web', 'src/auth.ts', 'oauthStart')] }, 'code', 'web/src/auth.ts#oauthStart'],
  ])('finds %s', (_case, fields, field, snippet) => {
    const [result] = search([makeTask({ title: 'Unrelated', ...fields })], '  OAUTH ', [])!;
    expect(result).toMatchObject({ field, snippet });
  });

  it('finds nothing in a task without the text, and keeps candidate order', () => {
    const a = makeTask({ title: 'a match' });
    const b = makeTask({ title: 'other' });
    const c = makeTask({ title: 'b', description: 'match' });
    expect(search([a, b, c], 'match', [])!.map((result) => result.task)).toEqual([a, c]);
  });

  it('takes regular-expression characters as plain text', () => {
    const task = makeTask({ title: 'call fn( here' });
    expect(search([task], 'fn(', [])).toHaveLength(1);
    expect(search([task], '.*', [])).toEqual([]);
  });
});

describe('state chips and the idle state', () => {
  const todo = makeTask({ title: 'one', state: 'todo' });
  const done = makeTask({ title: 'two', state: 'done' });

  it('has no results and nothing to search with an empty query and no chip', () => {
    expect(search([todo, done], '   ', [])).toBeNull();
  });

  it('lists every candidate in the chosen states on an empty query, and filters a query by them', () => {
    expect(search([todo, done], '', ['done'])!.map((result) => result.task)).toEqual([done]);
    expect(search([todo, done], 'o', ['todo'])!.map((result) => result.task)).toEqual([todo]);
  });
});

describe('snippets', () => {
  it.each([
    ['a short text whole', 'fix the oauth flow', 'oauth', 'fix the oauth flow'],
    [
      'a long text cut on both sides',
      `${'x'.repeat(60)} before oauth after ${'y'.repeat(60)}`,
      'oauth',
      `…${'x'.repeat(32)} before oauth after ${'y'.repeat(33)}…`,
    ],
    ['the start kept without a mark', `oauth ${'z'.repeat(80)}`, 'oauth', `oauth ${'z'.repeat(39)}…`],
  ])('shows %s', (_case, text, query, snippet) => {
    expect(snippetAround(text, text.indexOf(query), query.length)).toBe(snippet);
  });

  it('marks where the back end cut a long field around its match, and checks a field it handed over whole', () => {
    const task = makeTask({ title: 'Login' });
    const found = (field: string, text: string, cut: boolean) => ({ taskId: task.id, field, text, cutBefore: cut, cutAfter: cut });
    // "İ" lower-cases to "i" and a combining dot: the description may hold "ist" but does not.
    const texts = textsByTask([found('description', 'İstanbul', false), found('comment', 'part of a long list of things', true)]);
    expect(searchTasks([task], 'ist', [], texts)).toEqual([{ task, field: 'comment', snippet: '…part of a long list of things…' }]);
  });

  it('shows "Comment" with a cut snippet for a match deep in a long comment', () => {
    const body = `${'Lorem ipsum dolor sit amet. '.repeat(5)}We should move to OAuth for this. ${'More text follows. '.repeat(5)}`;
    const [result] = search([makeTask({ title: 'Login', comments: [comment(body)] })], 'oauth', [])!;
    expect(result.field).toBe('comment');
    expect(result.snippet.startsWith('…')).toBe(true);
    expect(result.snippet.endsWith('…')).toBe(true);
    expect(result.snippet).toContain('OAuth');
  });
});

describe('a search found a part at a time', () => {
  // A back end that looks at the tasks asked about in order, as the one whose index
  // names too many tasks does, and notes what it was asked.
  const partBackend = (tasks: Task[]) => {
    const asked: string[][] = [];
    const ask: AskTexts = async (query, taskIds, limit) => {
      asked.push(taskIds);
      const matches: TaskTextMatch[] = [];
      let checked = 0;
      let found = 0;
      for (const id of taskIds) {
        if (found >= limit) break;
        checked++;
        const held = wholeTextMatches(tasks.filter((task) => task.id === id), query);
        if (held.length > 0) found++;
        matches.push(...held);
      }
      return { matches, checked, complete: false };
    };
    return { ask, asked };
  };
  const titled = (title: string, description = '') => makeTask({ title, description });

  it('settles the candidates in order up to the first one not looked at, and asks only for what is wanted', async () => {
    const tasks = [titled('x', 'the word'), titled('word in title'), titled('y'), titled('z', 'word again'), titled('w', 'word last')];
    const { ask, asked } = partBackend(tasks);
    const run = new SearchRun(tasks, 'Word', [], ask);
    await run.fill(2);
    // The back end stopped at the second text match: the last task waits.
    expect(run.results.map((result) => [result.task.title, result.field])).toEqual([
      ['x', 'description'],
      ['word in title', 'title'],
      ['z', 'description'],
    ]);
    expect(run.done).toBe(false);
    await run.fill(10);
    expect(run.results.map((result) => result.task.title)).toEqual(['x', 'word in title', 'z', 'w']);
    expect(run.done).toBe(true);
    // The task whose title holds the word is never asked about; the one not looked at is asked again.
    const id = (index: number) => tasks[index].id;
    expect(asked).toEqual([[id(0), id(2), id(3), id(4)], [id(4)]]);
  });

  it('asks about twice as many tasks with each call that found too few, up to a bound', async () => {
    const tasks = Array.from({ length: 12_000 }, (_, index) => titled(`task ${index}`));
    const { ask, asked } = partBackend(tasks);
    const run = new SearchRun(tasks, 'absent', [], ask);
    await run.fill(40);
    expect(asked.map((ids) => ids.length)).toEqual([400, 800, ...Array(6).fill(1_600), 1_200]);
    expect(asked.flat()).toEqual(tasks.map((task) => task.id));
    expect(run.results).toEqual([]);
    expect(run.done).toBe(true);
  });

  it('takes a complete answer for every candidate at once, and needs no call while titles hold the query', async () => {
    const tasks = [titled('a word'), titled('b', 'word'), titled('c')];
    const calls: number[] = [];
    const run = new SearchRun(tasks, 'word', [], async (query, taskIds) => {
      calls.push(taskIds.length);
      return { matches: wholeTextMatches(tasks, query), checked: taskIds.length, complete: true };
    });
    await run.fill(1);
    expect(calls).toEqual([]);
    await run.fill(5);
    expect(run.results.map((result) => result.task.title)).toEqual(['a word', 'b']);
    expect(run.done).toBe(true);
    expect(calls).toHaveLength(1);
  });

  it('changes nothing once cancelled, whatever answers late', async () => {
    const tasks = [titled('a', 'word')];
    let answer: (search: TaskTextSearch) => void = () => {};
    const run = new SearchRun(tasks, 'word', [], () => new Promise((resolve) => (answer = resolve)));
    const filling = run.fill(5);
    run.cancel();
    answer({ matches: wholeTextMatches(tasks, 'word'), checked: 1, complete: true });
    await filling;
    expect(run.results).toEqual([]);
  });

  it('stops at a failed call, keeping what it found', async () => {
    const tasks = [titled('word'), titled('a', 'word')];
    const run = new SearchRun(tasks, 'word', [], async () => null);
    await run.fill(5);
    expect(run).toMatchObject({ done: true, results: [{ field: 'title' }] });
  });
});
