// The browser benchmark of the task list and the board (run by `make bench`, not by
// `make test`; alone: `cd ui && CORVANITE_BIN=$PWD/../build/corvanite npx vitest run -c
// vitest.bench.config.ts e2e/list_board.bench.ts`), on projects in use whose tasks came
// in through the sync import (a title, a state, a description of 1,500 characters and
// six comments of 1,200 a task), of 5,000 and of 50,000 tasks, each in a host of its
// own, with the machine's load beside each group of figures. On 5,000: the time from
// the arrival of the task list's reply (its summaries) to the first painted frame in
// the list and in the board; the cold start of the board, the page opened in a browser
// context of its own (no cache) to its painted board, quiet and with four cores kept
// busy, beside its static floor (the same painted document, without its scripts,
// served from memory with the files it names, under the same probe, opened before each
// cold start), and the desktop window's cold start on the same project; the time from
// a j or k keydown to the next painted frame in both, also with four cores kept busy,
// and from a letter typed into the new-task field to the frame that shows it, with the
// processor time each process (the browser's and the host's) spent per key; the DOM
// nodes of each view. On both: j and k in the board and the list, and, in the detail
// of a task, the time from the Enter that commits a new title to the painted renamed
// task, beside the store's own commit of the same event timed in the same run (the
// target: at most 1.25 times that commit and one frame), with the commands one such
// edit sends, the time its command took as the page saw it, and the same command timed
// from Node. It prints the figures; it fails only when a measurement could not be taken.
import { mkdtemp, realpath, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { launchApp, type AppSession } from './support/app';
import { REALISTIC_TEXTS } from './support/seed_project';
import { benchTable, cpuTable, loadAverage, type BenchRow } from './support/bench_table';
import { busyLoops, stopGroup } from './support/child_processes';
import { measureColdStart, type ColdStartBesideFloor } from './support/cold_start';
import { timeStoreCommit, type CommitPeer } from './support/edit_peer';
import { fakeCloud } from './support/fake_servers';
import { seedPulledProject } from './support/pulled_project';
import { FIRST_TASKS_LINE, openWindow, saveWindowView, startDisplay, tracedMs, windowHome } from './support/desktop_window';
import { installFrameTiming, summarize, timeKeyPress, timePageLoad, timeTitleEdit, type Summary } from './support/frame_timing';
import { cpuSnapshot, cpuSpent } from './support/process_cpu';

const TASKS = 5_000;
const LARGE_TASKS = 50_000;
// Busy loops beside the browser for the loaded run of the board's keys.
const BUSY_CORES = 4;
// Stopped after the keys; they end by themselves after this at the latest.
const BUSY_LIMIT_S = 300;
// Timed reloads, after a first load that warms the browser's caches.
const LOAD_RUNS = 6;
// Timed cold starts of the page, and of the window, each after one that is not timed.
const COLD_RUNS = 7;
const WINDOW_RUNS = 3;
// Keys are pressed once the page has done what follows its first paint (the code
// tree, the sync status, the environment check, the parts of the page loaded when
// it is idle, within a second), which would otherwise be counted in the first keys.
const KEYS_SETTLE_MS = 2_000;
const WARM_UP_PRESSES = 6;
const TIMED_PRESSES = 100;
// Letters only: none is a shortcut in a field.
const TYPED_LETTERS = 'typingintothenewtaskfieldofthebrowser';
const WARM_UP_EDITS = 3;
const TIMED_EDITS = 30;
const PAINT_TARGET_MS = 300;
const FRAME_MS = 16.7;
const KEY_TARGET_MS = FRAME_MS;
// A title edit is painted in the frame after its key: at most this many times the
// store's commit of its event, and one frame.
const EDIT_COMMIT_RATIO = 1.25;
const COLD_FLOOR_RATIO = 3;

interface EditFigures {
  painted: Summary;
  settled: Summary;
  reply: Summary;
  // The same command timed from Node as a peer: the back end's share without the browser's.
  fromNode: Summary;
  // The store's own commit of the same event, timed right after the edits.
  commit: CommitPeer;
  load: string;
  // The commands of one timed edit, in the order sent (the same for each).
  commands: string[];
  sameCommandsEachTime: boolean;
}

interface ViewFigures {
  firstPaint: Summary;
  keys: KeyFigures;
  busyKeys: KeyFigures | null;
  typing: KeyFigures | null;
  domNodes: number;
  edits: EditFigures | null;
  // The load when the keys were pressed.
  load: string;
}

interface ViewSetup {
  viewMode: 'list' | 'board';
  // Then presses j and k again with cores kept busy.
  busyKeys: boolean;
  // Then types into the new-task field.
  typing: boolean;
  // Then opens the task under the cursor and renames it again and again.
  titleEdits: boolean;
}

// The frames of a series of keys, and the processor time each process of this
// run (the browser's, the host's) spent per key while they were pressed.
interface KeyFigures {
  frames: Summary;
  cpuMsPerKey: Map<string, number>;
}

async function pressKeys(app: AppSession, keyAt: (press: number) => string): Promise<KeyFigures> {
  for (let press = 0; press < WARM_UP_PRESSES; press++) await timeKeyPress(app.page, keyAt(press));
  // The processes this benchmark started; not its own.
  const before = await cpuSnapshot(process.pid, { withRoot: false });
  const timed = [];
  for (let press = WARM_UP_PRESSES; press < WARM_UP_PRESSES + TIMED_PRESSES; press++) timed.push(await timeKeyPress(app.page, keyAt(press)));
  const spent = cpuSpent(before, await cpuSnapshot(process.pid, { withRoot: false }));
  expect(timed.every((press) => press.changed)).toBe(true);
  return {
    frames: summarize(timed.map((press) => press.ms)),
    cpuMsPerKey: new Map([...spent].map(([kind, ms]) => [kind, ms / TIMED_PRESSES])),
  };
}

// Down half of the way, then back up; the first press only puts the cursor on the first entry.
const moveKeys = (press: number) => (press <= (WARM_UP_PRESSES + TIMED_PRESSES) / 2 ? 'j' : 'k');

// c puts the focus in the new-task field, Escape takes it out again.
async function typeIntoNewTaskField(app: AppSession): Promise<KeyFigures> {
  await app.page.keyboard.press('c');
  await app.page.getByLabel('New task').waitFor();
  const typing = await pressKeys(app, (press) => TYPED_LETTERS[press % TYPED_LETTERS.length]);
  await app.page.keyboard.press('Escape');
  return typing;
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
  const load = await loadAverage();
  const commit = await timeStoreCommit(app.rootDir);
  return {
    commit,
    load,
    painted: summarize(timed.map((edit) => edit.ms)),
    settled: summarize(timed.map((edit) => edit.settledMs)),
    reply: summarize(timed.map((edit) => edit.replyMs)),
    fromNode: summarize(fromNode.slice(WARM_UP_EDITS)),
    commands,
    sameCommandsEachTime: timed.every((edit) => [...edit.commands].sort().join() === [...commands].sort().join()),
  };
}

// Opens the project in the chosen presentation, reloads it LOAD_RUNS times, then
// presses j and k.
async function measureView(app: AppSession, projectId: string, setup: ViewSetup): Promise<ViewFigures> {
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
  for (const load of loads) expect(load.shown).toBeGreaterThanOrEqual(1);
  const domNodes = await app.page.evaluate(() => document.querySelectorAll('main *').length);

  await app.page.waitForTimeout(KEYS_SETTLE_MS);
  await app.page.waitForFunction(() => window.__commands.inFlight === 0);
  const load = await loadAverage();
  const keys = await pressKeys(app, moveKeys);
  let busyKeys: KeyFigures | null = null;
  if (setup.busyKeys) {
    const busy = busyLoops(BUSY_CORES, BUSY_LIMIT_S);
    try {
      busyKeys = await pressKeys(app, moveKeys);
    } finally {
      await busy.stop();
    }
  }
  const typing = setup.typing ? await typeIntoNewTaskField(app) : null;

  let edits: EditFigures | null = null;
  if (setup.titleEdits) {
    await app.page.keyboard.press('Enter');
    await app.page.getByLabel('Task title').waitFor();
    edits = await measureTitleEdits(app, projectId);
  }
  expect(app.pageErrors).toEqual([]);
  return {
    firstPaint: summarize(loads.map((load) => load.firstPaint!)),
    keys,
    busyKeys,
    typing,
    domNodes,
    edits,
    load,
  };
}

const boardView = (projectId: string) => ({ currentProjectId: projectId, selectedTaskId: null, uiMode: 'list', viewMode: 'board', filters: {} });

interface BoardColdStarts {
  quiet: ColdStartBesideFloor;
  busy: ColdStartBesideFloor;
  quietLoad: string;
}

// The board's cold start in the browser beside its static floor, quiet and with cores kept busy.
async function measureBoardColdStarts(app: AppSession, projectId: string): Promise<BoardColdStarts> {
  const quietLoad = await loadAverage();
  const quiet = await measureColdStart(app.address, boardView(projectId), COLD_RUNS, true);
  const busy = busyLoops(BUSY_CORES, BUSY_LIMIT_S);
  try {
    return { quiet, busy: await measureColdStart(app.address, boardView(projectId), COLD_RUNS, true), quietLoad };
  } finally {
    await busy.stop();
  }
}

interface WindowColdStarts {
  // From the launch of the program to the painted board, seen from here, and from the
  // start of the page's load in the web view, as the page saw it.
  launch: Summary;
  inPage: Summary;
  // The launch to the painted page of a home without projects.
  empty: Summary;
}

// The desktop window on the same project, with the board as its saved view: each
// launch waits for the page's line about its first tasks. The browser host gives the
// data folder to the window meanwhile, and a new one takes it back afterwards.
async function measureWindowColdStarts(app: AppSession, projectId: string): Promise<WindowColdStarts> {
  const root = await realpath(await mkdtemp(path.join(tmpdir(), 'corvanite-window-cold-')));
  const { display, server } = await startDisplay();
  await app.stopServer();
  try {
    await saveWindowView(display, app.homeDir, boardView(projectId));
    const launchUntil = async (home: string, line: string) => {
      const times = [];
      for (let launch = 0; launch <= WINDOW_RUNS; launch++) {
        const started = performance.now();
        const { window, line: seen } = await openWindow(display, home, line);
        times.push({ launch: performance.now() - started, inPage: line === FIRST_TASKS_LINE ? tracedMs(seen) : 0 });
        await window.close();
      }
      return times.slice(1);
    };
    const board = await launchUntil(app.homeDir, FIRST_TASKS_LINE);
    const empty = await launchUntil(await windowHome(root, 'empty'), 'corvanite-trace: page painted after list_projects');
    return {
      launch: summarize(board.map((time) => time.launch)),
      inPage: summarize(board.map((time) => time.inPage)),
      empty: summarize(empty.map((time) => time.launch)),
    };
  } finally {
    await stopGroup(server, 'SIGTERM');
    await rm(root, { recursive: true, force: true });
    await app.restartServer();
  }
}

// A project of `tasks` realistic tasks pulled into a host of its own.
async function launchPulled(tasks: number, name: string, key: string): Promise<{ app: AppSession; projectId: string; close(): Promise<void> }> {
  const app = await launchApp({ openPage: false });
  const cloud = await fakeCloud();
  const close = async () => {
    await Promise.all([app.stop(), cloud.close()]);
  };
  try {
    return { app, projectId: await seedPulledProject(app, cloud, name, key, tasks, REALISTIC_TEXTS), close };
  } catch (error) {
    await close();
    throw error;
  }
}

const verdict = (met: boolean) => (met ? 'met' : 'not met');

// The title edits beside the store's commit of their event, against their target.
function editLines(label: string, edits: EditFigures): string[] {
  const target = EDIT_COMMIT_RATIO * edits.commit.medianMs + FRAME_MS;
  return [
    `${label}: title edit, Enter to painted renamed task, median ${edits.painted.median.toFixed(1)} ms beside the store's ` +
      `commit of the same event ${edits.commit.medianMs.toFixed(2)} ms (p95 ${edits.commit.p95Ms.toFixed(2)}), same run, load ${edits.load}: ` +
      `target ≤ ${EDIT_COMMIT_RATIO}× the commit + one frame = ${target.toFixed(1)} ms: ${verdict(edits.painted.median <= target)}`,
    `  commands sent by one title edit: ${edits.commands.length} (${edits.commands.join(', ')})` +
      (edits.sameCommandsEachTime ? '' : ' — not the same for every edit'),
  ];
}

describe('list and board in the browser', () => {
  it('prints the paint and key figures', async () => {
    let list: ViewFigures;
    let board: ViewFigures;
    let large: { list: ViewFigures; board: ViewFigures };
    let cold: BoardColdStarts;
    let windowCold: WindowColdStarts;
    const seeded = await launchPulled(TASKS, 'View benchmark', 'VEW');
    try {
      const { app, projectId } = seeded;
      cold = await measureBoardColdStarts(app, projectId);
      windowCold = await measureWindowColdStarts(app, projectId);
      await installFrameTiming(app.page, { expectedShown: 1 });
      board = await measureView(app, projectId, { viewMode: 'board', busyKeys: true, typing: true, titleEdits: false });
      list = await measureView(app, projectId, { viewMode: 'list', busyKeys: true, typing: true, titleEdits: true });
    } finally {
      await seeded.close();
    }
    const seededLarge = await launchPulled(LARGE_TASKS, 'Large benchmark', 'LRG');
    try {
      const { app, projectId } = seededLarge;
      await installFrameTiming(app.page, { expectedShown: 1 });
      large = {
        board: await measureView(app, projectId, { viewMode: 'board', busyKeys: false, typing: false, titleEdits: false }),
        list: await measureView(app, projectId, { viewMode: 'list', busyKeys: false, typing: false, titleEdits: true }),
      };
    } finally {
      await seededLarge.close();
    }
    const edits = list.edits!;
    const coldRows: BenchRow[] = [
      { name: `board of ${TASKS} tasks: cold start to painted`, figures: cold.quiet.cold.painted, worst: 'max', target: PAINT_TARGET_MS, medianOnly: true },
      { name: "  its static floor (the painted copy), as a peer", figures: cold.quiet.floor, worst: 'max', target: null },
      { name: `  the same, ${BUSY_CORES} cores busy`, figures: cold.busy.cold.painted, worst: 'max', target: null },
      { name: `  its static floor, ${BUSY_CORES} cores busy`, figures: cold.busy.floor, worst: 'max', target: null },
      { name: '  window: launch to painted board', figures: windowCold.launch, worst: 'max', target: null },
      { name: '  window: page load to painted, in the page', figures: windowCold.inPage, worst: 'max', target: null },
      { name: '  window: launch to painted empty page', figures: windowCold.empty, worst: 'max', target: null },
    ];
    const coldParts = (label: string, { cold: { parts } }: ColdStartBesideFloor) =>
      `board cold start, ${label} (medians, ms from opening the page): reads sent ${parts.firstCommand.toFixed(1)}, ` +
      `task list answered ${parts.listTasksAnswered.toFixed(1)}, board painted ${parts.painted.toFixed(1)}`;
    const ratioLine = (label: string, { ratio }: ColdStartBesideFloor) =>
      `board cold start over its static floor, ${label}, run by run: median ${ratio.median.toFixed(2)}×, worst ${ratio.max.toFixed(2)}× ` +
      `(target ≤ ${COLD_FLOOR_RATIO}×: ${verdict(ratio.median <= COLD_FLOOR_RATIO)})`;
    const lines = [
      '',
      // A figure without a target is shown for information (the board paints the
      // cards below the first screenful a moment after the first frame).
      benchTable(`browser benchmark, ${TASKS} realistic tasks (ms)`, [
        { name: `list of ${TASKS} tasks: reply to first paint`, figures: list.firstPaint, worst: 'max', target: PAINT_TARGET_MS },
        { name: `board of ${TASKS} tasks: reply to first paint`, figures: board.firstPaint, worst: 'max', target: PAINT_TARGET_MS },
        ...coldRows,
        { name: 'list: j/k keydown to next frame', figures: list.keys.frames, worst: 'p95', target: KEY_TARGET_MS },
        { name: 'board: j/k keydown to next frame', figures: board.keys.frames, worst: 'p95', target: KEY_TARGET_MS },
        { name: `list: j/k, ${BUSY_CORES} cores busy`, figures: list.busyKeys!.frames, worst: 'p95', target: KEY_TARGET_MS },
        { name: `board: j/k, ${BUSY_CORES} cores busy`, figures: board.busyKeys!.frames, worst: 'p95', target: KEY_TARGET_MS },
        { name: 'list: typed letter to next frame', figures: list.typing!.frames, worst: 'p95', target: KEY_TARGET_MS },
        { name: 'board: typed letter to next frame', figures: board.typing!.frames, worst: 'p95', target: KEY_TARGET_MS },
        { name: 'detail: title Enter to renamed task (median)', figures: edits.painted, worst: 'p95', target: EDIT_COMMIT_RATIO * edits.commit.medianMs + FRAME_MS, medianOnly: true },
        { name: 'detail: title Enter to its last answer', figures: edits.settled, worst: 'p95', target: null },
        { name: 'detail: set_title fetch to headers, in page', figures: edits.reply, worst: 'p95', target: null },
        { name: 'set_title from Node, as a peer', figures: edits.fromNode, worst: 'p95', target: null },
      ]),
      '',
      `load (1, 5, 15 min): cold starts ${cold.quietLoad}, board keys ${board.load}, list keys ${list.load}`,
      ratioLine('quiet', cold.quiet),
      ratioLine(`${BUSY_CORES} cores busy`, cold.busy),
      coldParts('quiet', cold.quiet),
      coldParts(`${BUSY_CORES} cores busy`, cold.busy),
      `DOM nodes in the main area: list ${list.domNodes}, board ${board.domNodes}`,
      ...editLines(`${TASKS} tasks`, edits),
      '',
      cpuTable('processor time per key (ms)', [
        { name: 'list j/k', spent: list.keys.cpuMsPerKey },
        { name: 'typed', spent: list.typing!.cpuMsPerKey },
        { name: 'board j/k', spent: board.keys.cpuMsPerKey },
        { name: 'typed', spent: board.typing!.cpuMsPerKey },
      ]),
      '',
      benchTable(`browser benchmark, ${LARGE_TASKS} realistic tasks (ms)`, [
        { name: `list of ${LARGE_TASKS}: reply to first paint`, figures: large.list.firstPaint, worst: 'max', target: null },
        { name: `board of ${LARGE_TASKS}: reply to first paint`, figures: large.board.firstPaint, worst: 'max', target: null },
        { name: 'list: j/k keydown to next frame', figures: large.list.keys.frames, worst: 'p95', target: KEY_TARGET_MS },
        { name: 'board: j/k keydown to next frame', figures: large.board.keys.frames, worst: 'p95', target: KEY_TARGET_MS },
        { name: 'detail: title Enter to renamed task (median)', figures: large.list.edits!.painted, worst: 'p95', target: EDIT_COMMIT_RATIO * large.list.edits!.commit.medianMs + FRAME_MS, medianOnly: true },
        { name: 'set_title from Node, as a peer', figures: large.list.edits!.fromNode, worst: 'p95', target: null },
      ]),
      '',
      `load (1, 5, 15 min): board keys ${large.board.load}, list keys ${large.list.load}`,
      ...editLines(`${LARGE_TASKS} tasks`, large.list.edits!),
      `DOM nodes in the main area: list ${large.list.domNodes}, board ${large.board.domNodes}`,
      '',
    ];
    console.log(lines.join('\n'));
  });
});
