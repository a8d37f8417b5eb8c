// The benchmark of the Markdown view on the largest texts that can enter (run by
// `make bench`, not by `make test`). In Node, without a browser: for each kind of
// hostile text of 100,000 characters (the bound of a description or a comment),
// the time the page's own parser and element builder take to turn it into the
// elements drawn, and how that time grows from half the length to the whole,
// about twice for a time that grows with the length. In Chromium against the
// browser host: a task with a comment of each of the heaviest kinds, from the
// click on its row to every comment in place and to every comment drawn as
// Markdown, with the longest task of the page in between (how long the page may
// not answer). It prints the figures; it fails only when a measurement could not
// be taken.
import { createElement } from 'react';
import { describe, expect, it } from 'vitest';
import { markdownElements, type MarkdownParts } from '../src/components/markdown_elements';
import { parseMarkdown, taskKeyPattern } from '../src/components/markdown_rules';
import { launchApp } from './support/app';
import { benchTable, type BenchRow } from './support/bench_table';
import { openProjectInPage, seedProject, type Task } from './support/flows';
import { summarize, type Summary } from './support/frame_timing';
import { HEAVIEST_MARKDOWN, HOSTILE_MARKDOWN, TEXT_BOUND } from './support/hostile_markdown';
import { watchLongTasks } from './support/page';

const WARM_UP_RUNS = 2;
const TIMED_RUNS = 7;
// Well under 200 ms for the largest text of any kind.
const DRAW_TARGET_MS = 150;
// Twice the length, about twice the time; more shows a time that grows faster.
const GROWTH_TARGET = 2.6;
// Timed openings of the task, after one that warms the page's caches.
const OPEN_RUNS = 3;
const LONGEST_TASK_TARGET_MS = 200;

// The parts the view gives the builder: task keys of a project, links as elements.
const parts: MarkdownParts = {
  taskKeys: taskKeyPattern('WEB'),
  highlight: null,
  taskLink: (number, children, key) => createElement('button', { key, 'data-task': number }, children),
  outsideLink: (href, children, key) => createElement('a', { key, href }, children),
};

function timeDrawing(text: string): number[] {
  const times: number[] = [];
  for (let run = 0; run < WARM_UP_RUNS + TIMED_RUNS; run += 1) {
    const start = performance.now();
    const elements = markdownElements(parseMarkdown(text), parts);
    const spent = performance.now() - start;
    expect(elements.length).toBeGreaterThan(0);
    if (run >= WARM_UP_RUNS) times.push(spent);
  }
  return times;
}

const single = (value: number): Summary => ({ count: 1, median: value, p95: value, max: value });

describe('the Markdown view on the largest hostile texts', () => {
  it('turns each into elements in a time that grows with its length', () => {
    const drawn: BenchRow[] = [];
    const growth: BenchRow[] = [];
    for (const { name, text } of HOSTILE_MARKDOWN) {
      const whole = timeDrawing(text(TEXT_BOUND));
      const half = timeDrawing(text(TEXT_BOUND / 2));
      drawn.push({ name, figures: summarize(whole), worst: 'max', target: DRAW_TARGET_MS });
      // From the fastest runs of each, which the machine disturbed least.
      const ratio = Math.min(...whole) / Math.max(Math.min(...half), 0.1);
      growth.push({ name, figures: single(ratio), worst: 'max', target: GROWTH_TARGET, unit: 'x' });
    }
    console.log(`\n${benchTable('Parsed and built, 100,000 characters [ms]', drawn)}`);
    console.log(`\n${benchTable('Fastest at 100,000 over fastest at 50,000 [x]', growth)}\n`);
  });

  it('keeps the page answering while a task of the heaviest comments is drawn', async () => {
    const app = await launchApp();
    try {
      const { page } = app;
      const project = await seedProject(app, { name: 'Heavy', key: 'HVY' });
      const task = await app.invoke<Task>('create_task', { projectId: project.id, title: 'Heavy comments' });
      // As many as a task holds; the next is refused for the task's bound.
      let held = 0;
      for (const kind of HEAVIEST_MARKDOWN) {
        const added = await app.invoke('add_comment', { projectId: project.id, taskId: task.id, body: kind.text(TEXT_BOUND) }).then(
          () => true,
          (failure: unknown) => {
            if (!String(failure).includes('is full')) throw failure;
            return false;
          },
        );
        if (!added) break;
        held += 1;
      }
      expect(held).toBeGreaterThan(0);
      await app.invoke<Task>('create_task', { projectId: project.id, title: 'Light' });
      await openProjectInPage(page, 'Heavy');
      const longTasks = await watchLongTasks(page);
      const row = (title: string) => page.getByRole('list', { name: 'Tasks' }).getByRole('listitem').filter({ hasText: title }).first();
      const inPlace: number[] = [];
      const allDrawn: number[] = [];
      const longestTask: number[] = [];
      for (let run = 0; run <= OPEN_RUNS; run += 1) {
        await row('Light').click();
        await page.getByLabel('Task title').waitFor();
        await page.getByRole('button', { name: 'Back to list' }).click();
        await longTasks.reset();
        const start = Date.now();
        await row('Heavy comments').click();
        await expect.poll(() => page.locator('.comment-body').count(), { interval: 10 }).toBe(held);
        const placed = Date.now() - start;
        await expect.poll(() => page.locator('.markdown-pending').count(), { interval: 10, timeout: 120_000 }).toBe(0);
        const drawnAll = Date.now() - start;
        const longest = await longTasks.longest();
        if (run > 0) {
          inPlace.push(placed);
          allDrawn.push(drawnAll);
          longestTask.push(longest);
        }
        await page.getByRole('button', { name: 'Back to list' }).click();
      }
      expect(app.pageErrors).toEqual([]);
      const heading = `A task with ${held} comments of 100,000 characters, all it holds [ms]`;
      console.log(
        `\n${benchTable(heading, [
          { name: 'click to every comment in place', figures: summarize(inPlace), worst: 'max', target: null },
          { name: 'click to every comment drawn', figures: summarize(allDrawn), worst: 'max', target: null },
          { name: 'longest task of the page meanwhile', figures: summarize(longestTask), worst: 'max', target: LONGEST_TASK_TARGET_MS },
        ])}\n`,
      );
    } finally {
      await app.stop();
    }
  });
});
