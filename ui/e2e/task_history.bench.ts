// The browser benchmark of a task with a long history (run by `make bench`): a task
// of 200,000 events beside one of 10 in the same project. For each, the time from
// the click on its row to the painted detail with its title, and with its activity;
// then the time from the Enter that commits a new title to the painted renamed
// task and to the last answer of the commands the edit sent. It prints the
// figures; it fails only when a measurement could not be taken.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { launchApp, type AppSession } from './support/app';
import { createGitRepo } from './support/git_repo';
import { installFrameTiming, summarize, timeTitleEdit, type Summary } from './support/frame_timing';

// CORVANITE_BENCH_HISTORY sets a shorter history for a quick look.
const LONG_HISTORY = Number(process.env.CORVANITE_BENCH_HISTORY ?? 200_000);
const SHORT_HISTORY = 10;
const SEED_CONCURRENCY = 16;
const WARM_UP_OPENS = 2;
const TIMED_OPENS = 8;
const WARM_UP_EDITS = 3;
const TIMED_EDITS = 20;
const ACTIVITY_TARGET_MS = 150;
const SETTLED_TARGET_MS = 50;

interface Project {
  id: string;
}

// A history of `events` events after the task's creation: mostly renames and
// description edits, with a comment now and then.
async function seedHistory(app: AppSession, projectId: string, title: string, events: number): Promise<string> {
  const task = await app.invoke<{ id: string }>('create_task', { projectId, title });
  let next = 0;
  const worker = async () => {
    while (next < events) {
      const index = next++;
      const taskId = task.id;
      if (index % 50 === 49) await app.invoke('add_comment', { projectId, taskId, body: `Note ${index}: looked at it again.` });
      else if (index % 2 === 0) await app.invoke('set_description', { projectId, taskId, description: `Step ${index} of the work.` });
      else await app.invoke('set_title', { projectId, taskId, title: `${title} (${index})` });
    }
  };
  await Promise.all(Array.from({ length: SEED_CONCURRENCY }, worker));
  // The last title the benchmark looks for in the detail.
  await app.invoke('set_title', { projectId, taskId: task.id, title });
  return task.id;
}

interface OpenTiming {
  title: number;
  activity: number;
}

// Clicks the task's row and waits, frame by frame, for its title and then its
// first activity row to be painted.
async function timeOpen(page: Page, taskId: string, title: string): Promise<OpenTiming> {
  const timing = await page.evaluate(
    ([id, expected]) =>
      new Promise<OpenTiming>((resolve, reject) => {
        const row = document.querySelector<HTMLElement>(`main [data-task-id="${id}"]`);
        if (!row) return reject(new Error('no row for the task'));
        const started = performance.now();
        const seen: Partial<OpenTiming> = {};
        const painted = (key: keyof OpenTiming) => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            seen[key] = performance.now() - started;
            if (seen.title !== undefined && seen.activity !== undefined) resolve(seen as OpenTiming);
          };
          channel.port2.postMessage(null);
        };
        const frame = () =>
          requestAnimationFrame(() => {
            const field = document.querySelector<HTMLInputElement>('main input[aria-label="Task title"]');
            if (seen.title === undefined && field?.value === expected) {
              seen.title = -1;
              painted('title');
            }
            if (seen.activity === undefined && document.querySelector('main [aria-label="Activity"] .event-row')) {
              seen.activity = -1;
              painted('activity');
            }
            if (seen.title === undefined || seen.activity === undefined) frame();
          });
        frame();
        row.click();
      }),
    [taskId, title] as const,
  );
  return timing;
}

interface TaskFigures {
  title: Summary;
  activity: Summary;
  painted: Summary;
  settled: Summary;
  commands: string[];
}

// Escape leaves a field first, then the detail.
async function backToList(page: Page): Promise<void> {
  const list = page.getByRole('list', { name: 'Tasks' });
  for (let press = 0; press < 3 && !(await list.isVisible()); press++) await page.keyboard.press('Escape');
  await list.waitFor();
}

async function measureTask(app: AppSession, taskId: string, title: string): Promise<TaskFigures> {
  const { page } = app;
  const opens: OpenTiming[] = [];
  for (let run = 0; run < WARM_UP_OPENS + TIMED_OPENS; run++) {
    opens.push(await timeOpen(page, taskId, title));
    await backToList(page);
  }
  await timeOpen(page, taskId, title);
  const edits = [];
  for (let edit = 0; edit < WARM_UP_EDITS + TIMED_EDITS; edit++) {
    edits.push(await timeTitleEdit(page, `${title} renamed ${edit}`, `-renamed-${edit}`));
  }
  // Back to the old title for the next task's runs.
  await page.getByLabel('Task title').fill(title);
  await page.getByLabel('Task title').press('Enter');
  await backToList(page);
  const timedOpens = opens.slice(WARM_UP_OPENS);
  const timedEdits = edits.slice(WARM_UP_EDITS);
  return {
    title: summarize(timedOpens.map((open) => open.title)),
    activity: summarize(timedOpens.map((open) => open.activity)),
    painted: summarize(timedEdits.map((edit) => edit.ms)),
    settled: summarize(timedEdits.map((edit) => edit.settledMs)),
    commands: timedEdits[0].commands,
  };
}

function row(name: string, figures: Summary, target: number | null): string {
  const verdict = target === null ? '' : figures.median > target || figures.p95 > target ? '  OVER' : '  ok';
  return [
    name.padEnd(46),
    String(figures.count).padStart(5),
    figures.median.toFixed(1).padStart(9),
    figures.p95.toFixed(1).padStart(9),
    (target === null ? '-' : `${target} ms`).padStart(8),
    verdict,
  ].join('');
}

describe('a long task history in the browser', () => {
  it('prints the open and edit figures', async () => {
    const app = await launchApp({ openPage: false });
    let long: TaskFigures;
    let short: TaskFigures;
    try {
      const repo = await createGitRepo(app.homeDir, 'repos/history');
      const project = await app.invoke<Project>('create_project', { name: 'History', key: 'HIS', repoPaths: [repo] });
      const longId = await seedHistory(app, project.id, 'Long history', LONG_HISTORY);
      const shortId = await seedHistory(app, project.id, 'Short history', SHORT_HISTORY);
      await installFrameTiming(app.page, { expectedShown: 2 });
      await app.page.addInitScript(
        (id) =>
          localStorage.setItem(
            'corvanite_app_state',
            JSON.stringify({ currentProjectId: id, selectedTaskId: null, uiMode: 'list', viewMode: 'list', filters: {} }),
          ),
        project.id,
      );
      await app.page.goto(app.address);
      await app.page.getByRole('list', { name: 'Tasks' }).getByText('Long history').waitFor();
      long = await measureTask(app, longId, 'Long history');
      short = await measureTask(app, shortId, 'Short history');
      expect(app.pageErrors).toEqual([]);
    } finally {
      await app.stop();
    }
    const lines = [
      '',
      `${'browser benchmark (ms)'.padEnd(46)}${'runs'.padStart(5)}${'median'.padStart(9)}${'p95'.padStart(9)}${'target'.padStart(8)}`,
      row(`task of ${LONG_HISTORY} events: click to title`, long.title, null),
      row(`task of ${LONG_HISTORY} events: click to activity`, long.activity, ACTIVITY_TARGET_MS),
      row(`task of ${SHORT_HISTORY} events: click to activity, peer`, short.activity, null),
      row(`task of ${LONG_HISTORY} events: rename painted`, long.painted, null),
      row(`task of ${LONG_HISTORY} events: rename settled`, long.settled, SETTLED_TARGET_MS),
      row(`task of ${SHORT_HISTORY} events: rename settled, peer`, short.settled, null),
      '',
      `commands sent by one title edit: ${long.commands.join(', ')}`,
      '',
    ];
    console.log(lines.join('\n'));
  });
});
