// The browser benchmark of a task with a long history (run by `make bench`): a task
// of 200,000 events beside one of 10 in the same project. For each, the time from
// the click on its row to the painted detail with its title, and with its activity;
// then the time from the Enter that commits a new title to the painted renamed
// task and to the last answer of the commands the edit sent. It prints the
// figures; it fails only when a measurement could not be taken. The long history
// is written straight into the project's store, which takes seconds (the sqlite3
// command line does it).
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { launchApp, type AppSession } from './support/app';
import { benchTable } from './support/bench_table';
import { createGitRepo } from './support/git_repo';
import { installFrameTiming, summarize, timeTitleEdit, type CommandTime, type Summary } from './support/frame_timing';

// CORVANITE_BENCH_HISTORY sets a shorter history for a quick look.
const LONG_HISTORY = Number(process.env.CORVANITE_BENCH_HISTORY ?? 200_000);
const SHORT_HISTORY = 10;
const SEED_CONCURRENCY = 16;
const execFileAsync = promisify(execFile);
// Events of a long history written through the commands; the rest repeats them.
const EVENTS_THROUGH_COMMANDS = 100;
const WARM_UP_OPENS = 2;
const TIMED_OPENS = 8;
const WARM_UP_EDITS = 3;
const TIMED_EDITS = 20;
const ACTIVITY_TARGET_MS = 150;
const SETTLED_TARGET_MS = 50;

interface Project {
  id: string;
}

// The first events of a history: mostly renames and description edits, with a
// comment now and then. Through the commands, so that they have the form the
// program writes; a long history repeats them.
async function seedThroughCommands(app: AppSession, projectId: string, taskId: string, title: string, events: number): Promise<void> {
  let next = 0;
  const worker = async () => {
    while (next < events) {
      const index = next++;
      if (index % 50 === 49) await app.invoke('add_comment', { projectId, taskId, body: `Note ${index}: looked at it again.` });
      else if (index % 2 === 0) await app.invoke('set_description', { projectId, taskId, description: `Step ${index} of the work.` });
      else await app.invoke('set_title', { projectId, taskId, title: `${title} (${index})` });
    }
  };
  await Promise.all(Array.from({ length: SEED_CONCURRENCY }, worker));
}

// A new version-4 id for each row, in the program's lower-case form.
const NEW_ID_SQL =
  "lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || '-' || " +
  "substr('89ab', 1 + abs(random()) % 4, 1) || substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6)))";

// Repeats the task's events after its creation until it has `copies` more, in one
// transaction of the project's store: each copy gets a new id (and a new comment id),
// the next sequence number and the next stamp after the newest of the file, as the
// program's own appends would (the counter counts up within the newest millisecond).
function repeatHistorySql(taskId: string, copies: number): string {
  if (!/^[0-9a-f-]{36}$/.test(taskId) || !Number.isInteger(copies)) throw new Error('not a task id or a count');
  return `
BEGIN IMMEDIATE;
CREATE TEMP TABLE template AS
  SELECT ROW_NUMBER() OVER (ORDER BY seq) - 1 AS n, type, actor, payload, replica_id
  FROM events WHERE task_id = '${taskId}' AND type != 'task_created';
WITH RECURSIVE
  copy(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM copy WHERE i < ${copies}),
  newest(wall) AS (SELECT MAX(hlc_wall) FROM events),
  start(seq, wall, counter) AS (
    SELECT (SELECT MAX(seq) FROM events WHERE task_id = '${taskId}'), newest.wall,
           (SELECT MAX(hlc_counter) FROM events WHERE hlc_wall = newest.wall)
    FROM newest)
INSERT INTO events (id, task_id, seq, type, actor, timestamp, payload, hlc_wall, hlc_counter, replica_id)
  SELECT ${NEW_ID_SQL}, '${taskId}', start.seq + copy.i, t.type, t.actor, start.wall,
         CASE t.type WHEN 'comment_added' THEN json_set(t.payload, '$.commentId', ${NEW_ID_SQL}) ELSE t.payload END,
         start.wall, start.counter + copy.i, t.replica_id
  FROM copy, start JOIN template t ON t.n = (copy.i - 1) % (SELECT COUNT(*) FROM template)
  ORDER BY copy.i;
COMMIT;
`;
}

// A task of `events` events after its creation. A long one is written mostly straight
// into the store file (the commands take about 10 ms an event): the first events
// through the commands, then copies of them; the program, idle meanwhile, reads the
// file afresh on its next command. The task's stored summary is then folded again
// from the whole log, and a last rename through the commands sets the title the
// benchmark looks for.
async function seedHistory(app: AppSession, projectId: string, title: string, events: number): Promise<string> {
  const task = await app.invoke<{ id: string }>('create_task', { projectId, title });
  const throughCommands = Math.min(events, EVENTS_THROUGH_COMMANDS);
  await seedThroughCommands(app, projectId, task.id, title, throughCommands);
  if (events > throughCommands) {
    const store = path.join(app.dataDir, 'projects', projectId, 'corvanite.db');
    await execFileAsync('sqlite3', ['-bail', '-cmd', '.timeout 10000', store, repeatHistorySql(task.id, events - throughCommands)]);
    await app.invoke('rebuild_projections', { projectId });
  }
  const seeded = await app.invoke<{ comments: unknown[] }>('set_title', { projectId, taskId: task.id, title });
  // Every fiftieth event is a comment: the summary holds those of the whole log.
  expect(seeded.comments).toHaveLength(Math.floor(events / 50));
  return task.id;
}

interface OpenTiming {
  title: number;
  activity: number;
  // The commands sent from the click until the activity was painted.
  timeline: CommandTime[];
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
        const seen: Partial<Record<'title' | 'activity', number>> = {};
        const painted = (key: 'title' | 'activity') => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            seen[key] = performance.now() - started;
            if (seen.title === undefined || seen.activity === undefined) return;
            const timeline = window.__commands.sent
              .filter((entry) => entry.at >= started && entry.cmd !== 'get_sync_status')
              .map((entry) => ({ cmd: entry.cmd, sentMs: entry.at - started, answeredMs: (entry.answeredAt ?? Infinity) - started }));
            resolve({ title: seen.title, activity: seen.activity, timeline });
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
  openTimeline: string;
  editTimeline: string;
}

// Where the time of an open or an edit went: each command with the median times,
// over the runs, at which it was sent and answered (its first call in a run).
function timelineOf(runs: CommandTime[][]): string {
  const names = [...new Set(runs.flatMap((run) => run.map((entry) => entry.cmd)))];
  return names
    .map((cmd) => {
      const calls = runs.flatMap((run) => run.filter((entry) => entry.cmd === cmd).slice(0, 1));
      const sent = summarize(calls.map((entry) => entry.sentMs)).median;
      const answered = summarize(calls.map((entry) => entry.answeredMs)).median;
      return `${cmd} ${sent.toFixed(1)}→${answered.toFixed(1)}`;
    })
    .join(', ');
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
    openTimeline: timelineOf(timedOpens.map((open) => open.timeline)),
    editTimeline: timelineOf(timedEdits.map((edit) => edit.timeline)),
  };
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
    const rows = [
      { name: `task of ${LONG_HISTORY} events: click to title`, figures: long.title, target: null },
      { name: `task of ${LONG_HISTORY} events: click to activity`, figures: long.activity, target: ACTIVITY_TARGET_MS },
      { name: `task of ${SHORT_HISTORY} events: click to activity, peer`, figures: short.activity, target: null },
      { name: `task of ${LONG_HISTORY} events: rename painted`, figures: long.painted, target: null },
      { name: `task of ${LONG_HISTORY} events: rename settled`, figures: long.settled, target: SETTLED_TARGET_MS },
      { name: `task of ${SHORT_HISTORY} events: rename settled, peer`, figures: short.settled, target: null },
    ];
    const lines = [
      '',
      benchTable('browser benchmark (ms)', rows.map((row) => ({ ...row, worst: 'p95' as const }))),
      '',
      `commands sent by one title edit: ${long.commands.join(', ')}`,
      'commands, sent→answered in ms from the click or the Enter (medians):',
      `  open, ${LONG_HISTORY} events: ${long.openTimeline}`,
      `  open, ${SHORT_HISTORY} events: ${short.openTimeline}`,
      `  rename, ${LONG_HISTORY} events: ${long.editTimeline}`,
      `  rename, ${SHORT_HISTORY} events: ${short.editTimeline}`,
      '',
    ];
    console.log(lines.join('\n'));
  });
});
