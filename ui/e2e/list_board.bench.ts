// The browser benchmark of the task list and the board (run by `make bench`, not
// by `make test`): the time from the arrival of the list_tasks reply to the first
// painted frame for a list of 5,000 tasks and a board of 1,000 cards, the time
// from a j or k keydown to the next painted frame in both, and, in the detail of a
// task of the 5,000, the time from the Enter that commits a new title to the
// painted renamed task, with the commands one such edit sends, the time its command
// took as the page saw it, and the same command timed from Node as a peer. It
// prints the figures; it fails only when a measurement could not be taken.
import { describe, expect, it } from 'vitest';
import { launchApp, type AppSession } from './support/app';
import { seedProject } from './support/seed_project';
import { installFrameTiming, summarize, timeKeyPress, timePageLoad, timeTitleEdit, type Summary } from './support/frame_timing';

const LIST_TASKS = 5_000;
const BOARD_CARDS = 1_000;
// Timed reloads, after a first load that warms the browser's caches.
const LOAD_RUNS = 6;
const WARM_UP_PRESSES = 6;
const TIMED_PRESSES = 100;
const WARM_UP_EDITS = 3;
const TIMED_EDITS = 30;
const PAINT_TARGET_MS = 300;
const KEY_TARGET_MS = 16;
const EDIT_TARGET_MS = 16;

interface EditFigures {
  painted: Summary;
  settled: Summary;
  reply: Summary;
  // The same command timed from Node as a peer: the back end's share without the browser's.
  fromNode: Summary;
  // The commands of one timed edit, in the order sent (the same for each).
  commands: string[];
  sameCommandsEachTime: boolean;
}

interface ViewFigures {
  firstPaint: Summary;
  fullPaint: Summary;
  keys: Summary;
  edits: EditFigures | null;
}

interface ViewSetup {
  viewMode: 'list' | 'board';
  projectKey: string;
  tasks: number;
  // Rows or cards the page must show before its load counts as painted in full.
  expectedShown: number;
  // Then opens the task under the cursor and renames it again and again.
  titleEdits: boolean;
}

// Renames the task whose detail is open, one edit at a time; each new title's slug
// shows in the branch chip once the page has the renamed task.
async function measureTitleEdits(app: AppSession, projectId: string): Promise<EditFigures> {
  const { page } = app;
  const edits = [];
  for (let edit = 0; edit < WARM_UP_EDITS + TIMED_EDITS; edit++) {
    edits.push(await timeTitleEdit(page, `Benchmark rename ${edit} done`, `-benchmark-rename-${edit}-done`));
  }
  const timed = edits.slice(WARM_UP_EDITS);
  const commands = timed[0].commands;
  // Another task, so that the page's detail is left alone.
  const [, other] = await app.invoke<{ id: string }[]>('list_tasks', { projectId });
  const fromNode = [];
  for (let run = 0; run < WARM_UP_EDITS + TIMED_EDITS; run++) {
    const started = performance.now();
    await app.invoke('set_title', { projectId, taskId: other.id, title: `Node rename ${run}` });
    fromNode.push(performance.now() - started);
  }
  return {
    painted: summarize(timed.map((edit) => edit.ms)),
    settled: summarize(timed.map((edit) => edit.settledMs)),
    reply: summarize(timed.map((edit) => edit.replyMs)),
    fromNode: summarize(fromNode.slice(WARM_UP_EDITS)),
    commands,
    sameCommandsEachTime: timed.every((edit) => [...edit.commands].sort().join() === [...commands].sort().join()),
  };
}

// A server and browser of the view's own: seeds the project, opens it in the
// chosen presentation, reloads it LOAD_RUNS times, then presses j and k.
async function measureView(setup: ViewSetup): Promise<ViewFigures> {
  const app = await launchApp({ openPage: false });
  try {
    const projectId = await seedProject(app, `${setup.viewMode} benchmark`, setup.projectKey, setup.tasks);
    await installFrameTiming(app.page, { expectedShown: setup.expectedShown });
    await app.page.addInitScript(
      ([id, mode]) =>
        localStorage.setItem(
          'corvanite_app_state',
          JSON.stringify({ currentProjectId: id, selectedTaskId: null, uiMode: 'list', viewMode: mode, filters: {} }),
        ),
      [projectId, setup.viewMode],
    );

    await timePageLoad(app.page, () => app.page.goto(app.address));
    const loads = [];
    for (let run = 0; run < LOAD_RUNS; run++) loads.push(await timePageLoad(app.page, () => app.page.reload()));
    for (const load of loads) expect(load.shown).toBeGreaterThanOrEqual(setup.expectedShown);

    const presses = [];
    const total = WARM_UP_PRESSES + TIMED_PRESSES;
    // Down half of the way, then back up; the first press only puts the cursor on the first entry.
    for (let press = 0; press < total; press++) presses.push(await timeKeyPress(app.page, press <= total / 2 ? 'j' : 'k'));
    const timed = presses.slice(WARM_UP_PRESSES);
    expect(timed.every((press) => press.moved)).toBe(true);

    let edits: EditFigures | null = null;
    if (setup.titleEdits) {
      await app.page.keyboard.press('Enter');
      await app.page.getByLabel('Task title').waitFor();
      edits = await measureTitleEdits(app, projectId);
    }
    expect(app.pageErrors).toEqual([]);
    return {
      firstPaint: summarize(loads.map((load) => load.firstPaint!)),
      fullPaint: summarize(loads.map((load) => load.fullPaint!)),
      keys: summarize(timed.map((press) => press.ms)),
      edits,
    };
  } finally {
    await app.stop();
  }
}

// A figure without a target is shown for information (the board paints the cards
// below the first screenful a moment after the first frame). A target holds for the
// median and the worst figure shown, or for the median alone.
function row(name: string, figures: Summary, worst: 'p95' | 'max', target: number | null, medianOnly = false): string {
  const over = target !== null && (figures.median > target || (!medianOnly && figures[worst] > target));
  const verdict = target === null ? '' : over ? '  OVER' : '  ok';
  return [
    name.padEnd(46),
    String(figures.count).padStart(5),
    figures.median.toFixed(1).padStart(9),
    figures[worst].toFixed(1).padStart(9),
    `${worst === 'p95' ? 'p95' : 'max'} `.padStart(5),
    (target === null ? '-' : `${target} ms`).padStart(8),
    verdict,
  ].join('');
}

describe('list and board in the browser', () => {
  it('prints the paint and key figures', async () => {
    const list = await measureView({ viewMode: 'list', projectKey: 'LST', tasks: LIST_TASKS, expectedShown: 1, titleEdits: true });
    const board = await measureView({
      viewMode: 'board',
      projectKey: 'BRD',
      tasks: BOARD_CARDS,
      expectedShown: BOARD_CARDS,
      titleEdits: false,
    });
    const edits = list.edits!;
    const lines = [
      '',
      `${'browser benchmark (ms)'.padEnd(46)}${'runs'.padStart(5)}${'median'.padStart(9)}${'worst'.padStart(9)}${''.padStart(5)}${'target'.padStart(8)}`,
      row(`list of ${LIST_TASKS} tasks: reply to first paint`, list.firstPaint, 'max', PAINT_TARGET_MS),
      row(`board of ${BOARD_CARDS} cards: reply to first paint`, board.firstPaint, 'max', PAINT_TARGET_MS),
      row('board: reply to all cards painted', board.fullPaint, 'max', null),
      row('list: j/k keydown to next frame', list.keys, 'p95', KEY_TARGET_MS),
      row('board: j/k keydown to next frame', board.keys, 'p95', KEY_TARGET_MS),
      row('detail: title Enter to renamed task (median)', edits.painted, 'p95', EDIT_TARGET_MS, true),
      row('detail: title Enter to its last answer', edits.settled, 'p95', null),
      row('detail: set_title fetch to headers, in page', edits.reply, 'p95', null),
      row('set_title from Node, as a peer', edits.fromNode, 'p95', null),
      '',
      `commands sent by one title edit: ${edits.commands.length} (${edits.commands.join(', ')})` +
        (edits.sameCommandsEachTime ? '' : ' — not the same for every edit'),
      '',
    ];
    console.log(lines.join('\n'));
  });
});
