// The browser benchmark of a project in use beside a bare one (run by `make bench`,
// not by `make test`; alone: `cd ui && CORVANITE_BIN=$PWD/../build/corvanite npx vitest
// run -c vitest.bench.config.ts e2e/realistic_board.bench.ts`): two projects of 5,000
// tasks each, in hosts of their own, whose tasks came in through the sync import from
// stand-in clouds of their own, the bare one with titles only and the realistic one
// with a description of 1,500 characters and six comments of 1,200 on every task. For
// each it prints the bytes of the task lists the page reads at its start; the cold
// start of the board (the page opened in a browser context of its own, no cache, to
// its painted board) beside its static floor (the same painted document, without its
// scripts, served from memory with the files it names, under the same probe, opened
// before each cold start), with where the time went (from the page's commands and from
// traces of its main thread: the scripts' evaluation, the list's read, the work after
// it, style, layout and paint); and the host's memory once the page has listed the
// board, the host started afresh on the seeded data, beside a fresh host that answered
// only the page's reads of the lists. Then, in the realistic project, pulled runs that
// each rename 100 tasks: the page's main-thread time from the pull to the page gone
// quiet, beside a quiet stretch as long, and the bytes of the replies the page read
// for one beside the bytes of those 100 tasks. The machine's load is printed beside
// the figures. It prints the figures and what each leaves out; it fails only when a
// measurement could not be taken.
//
// Figures from one machine busy with other builds (load 3-30 on 15 cores), medians
// over two runs before the lists read summaries (every task read whole) and three after:
// - lists read at the start: bare 2,630 KB, realistic 48,240 KB (18.3x) before;
//   1,790 KB both (1.00x) after.
// - cold start to the painted board: bare 668-1,104 ms, realistic 1,329-2,063 ms
//   (1.87-1.99x) before; bare 684-831 ms, realistic 739-911 ms (1.06-1.10x) after.
//   What is left is the board's own start after its reads are answered (at 340-400 ms),
//   the same in both projects.
// - host memory, board listed: bare 30.1 MB, realistic 139.3 MB (4.6x) before;
//   26.1 MB both (1.00x) after; 86.8 MB realistic (3.1x) while the closing of lost
//   sessions at the project's start still read every task whole.
// - pulled run of 100 renames: the page read 48,237 KB (50x the 100 tasks read whole)
//   with 356-374 ms of main-thread time before; 33 KB (0.03x) with 88-184 ms after.
//   Then the code tree no longer read again for a rename, a read of some tasks kept the
//   held values of unchanged fields and placed only the tasks that moved, and the
//   columns placed their cards again only when their order changed: median (worst)
//   of the three runs 91 (206) ms before, 78-98 (139) ms after, on a machine at load
//   8-10; the three runs traced one by one, 197, 73, 70 ms before and 150, 39, 42 ms
//   after (the first renames to titles of another length: the cards change height).
//   A task's wall time counts while the machine's other work holds its thread.
// - then the lists sent ahead at the start were posted by the page's own fetch (the
//   reply reader worker, started at the same time, sent them only once it ran), and a
//   card that only moves in its column drew its box again, not its content: two runs
//   each, alternated, at load 6-49 (before) and 6-11 (after): cold start bare 718, 900
//   before and 696, 783 ms after, realistic 747, 858 and 751, 741 ms; the task list
//   answered at 345-456 before and 281-395 ms after; the pulled runs 213, 62, 62 and
//   168, 78, 56 ms before, 142, 72, 97 and 157, 86, 88 ms after. A trace of the start
//   at load 30, the page built unminified: after the lists are in, React's first
//   render of the frame and the visible cards (26 at 1280 x 800) runs in one task with
//   the first style and layout (forced by the cards' measures): about 230 ms of
//   render, then about 240 ms of style for 572 elements, of which about 45 ms load
//   the icons' images (an SVG document each); then a second render, about 120 ms,
//   mostly for the cards the measures brought into view.
// - then both projects' tasks came in through the sync import, and the cold start
//   was held against its static floor, run by run (medians of 7 pairs; the previous
//   page in the same harness first): at load 3.3, bare 245 ms over a floor of 67
//   (3.46x), realistic 256 over 68 (4.05x); after the page drew its frame in one
//   render with nothing read from the layout mid-commit, the formatter of event times
//   made at first use (its locale data cost the page's evaluation about 12 ms), no
//   select, menu, tooltip or key-opened dialog in the first paint, and those dialogs in
//   a chunk of their own: at load 4-7, bare 174-193 ms (2.55-2.78x), realistic
//   180-227 ms (2.31-2.60x). Traced (tracing adds its own), the realistic start: the
//   scripts evaluated 45-65 ms on the main thread, parsed 20-35 ms beside it; the task
//   list read 62-74 ms from its sending to its reply in the page (the host answers in
//   about 25 ms; the rest waits for the main thread); after that reply 86-110 ms of
//   main thread (the list's JSON parse, the first render, and the page's one style and
//   layout of 17-20 and 8-12 ms), paint 14-19 ms. The host's memory with the board
//   listed is 81-133 MB for the realistic project and 42 MB for the bare one, both
//   linked to their cloud, the same with the previous page: it is the host's, with a
//   linked project of realistic tasks, not the page's reads.
// - then the probe told this process of the painted frame through a binding (the
//   driver's wait had loaded its own script into the page, about 14 ms of its main
//   thread while the list's reply came in), the first frame's chunks were compiled
//   as they streamed in, React's renderer in a chunk of its own beside the page's code,
//   and the widgets' libraries apart, compiled lazily. The previous page in the same
//   harness, two runs, at load 7-12 (the machine shared): bare 201-238 ms (2.60-3.00x),
//   realistic 196-202 ms (3.03-3.29x); after, four runs at load 3-9: bare 163-186 ms
//   (2.36-2.66x), realistic 173-261 ms (2.14-2.52x). Traced, the realistic start's
//   scripts are evaluated in 31-35 ms on the main thread (44-48 before), compiled
//   beside it in 113-215 ms summed over the compiling threads; what is left after the
//   list's reply is the first render (20-30 ms of script) and its one style and
//   layout (30-35 ms, which the static floor pays as well), then the paint.
import { readFile } from 'node:fs/promises';
import type { BrowserContext, CDPSession, Request } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { launchApp, type AppSession } from './support/app';
import { benchTable, loadAverage } from './support/bench_table';
import { installCommandWatch, type CommandCall } from './support/command_watch';
import { measureColdStart, traceColdStart, type ColdStartBesideFloor, type ColdStartParts } from './support/cold_start';
import { eventsFromElsewhere, fakeCloud, type FakeCloud } from './support/fake_servers';
import { summarize, type Summary } from './support/frame_timing';
import { processTree } from './support/process_cpu';
import { onRendererMain, outermostTasks, traced } from './support/trace_events';
import { seedPulledProject } from './support/pulled_project';
import { REALISTIC_TEXTS } from './support/seed_project';

const TASKS = 5_000;
const COLD_RUNS = 7;
const TRACED_COLD_RUNS = 3;
const PAINT_TARGET_MS = 300;
// The cold start over its static floor.
const FLOOR_RATIO = 3;
// Realistic beside bare.
const LIST_BYTES_RATIO = 3;
const COLD_START_RATIO = 1.25;
const MEMORY_RATIO = 1.5;
const RENAMED = 100;
// Pulled runs, each renaming the same tasks again.
const PULL_RUNS = 3;
const PULL_MAIN_THREAD_TARGET_MS = 50;
// The replies the page read for the pulled run, beside the tasks it renamed.
const PULL_BYTES_RATIO = 2;
// What the page does after its first paint (the board's other cards, the code tree,
// the parts loaded when it is idle) is over by then.
const SETTLE_MS = 3_000;
// The page counts as done with a change once no command has been in flight for this long.
const QUIET_MS = 1_000;
const LIMIT_MS = 120_000;
// The reads of the task lists, under either name the page may send them.
const LIST_READS = new Set(['list_tasks', 'list_all_subtasks', 'list_task_summaries', 'list_all_subtask_summaries']);

const boardView = (projectId: string) => ({ currentProjectId: projectId, selectedTaskId: null, uiMode: 'list', viewMode: 'board', filters: {} });

interface Side {
  app: AppSession;
  projectId: string;
  // The stand-in cloud the project's tasks came from, to which it stays linked.
  cloud: FakeCloud;
}

interface SideFigures {
  // The task lists' replies the page read at its start, in bytes, with their commands.
  listBytes: number;
  listReads: string[];
  cold: ColdStartBesideFloor;
  parts: ColdStartParts;
  load: string;
  // The host's processes, resident, once the page has listed the board; and, as a
  // peer, once a host started afresh has answered only the page's reads of the lists.
  hostRssMb: number;
  listsOnlyRssMb: number;
}

interface PullFigures {
  // Main-thread time of the page from the pull to quiet, and over as long a quiet stretch.
  mainThreadMs: Summary;
  // The same, run by run: the first pull renames the tasks to titles of another
  // length, so that their cards change height and the columns place them again.
  mainThreadRunsMs: number[];
  quietMainThreadMs: Summary;
  windowMs: Summary;
  // Bytes of the replies to the commands the page sent for the last pull, and those commands.
  replyBytes: number;
  commands: string[];
  // The 100 renamed tasks, each read whole with get_task.
  renamedTaskBytes: number;
  // A renamed title showed on a card of the board when the page was done with each pull.
  shownRenamed: boolean;
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

async function until(what: string, check: () => Promise<boolean> | boolean): Promise<void> {
  const started = performance.now();
  while (!(await check())) {
    if (performance.now() - started > LIMIT_MS) throw new Error(`gave up waiting for ${what}`);
    await pause(100);
  }
}

// The bytes of the reply to one command body as the page sent it, sent again from Node.
async function replyBytes(app: AppSession, body: string): Promise<number> {
  const origin = new URL(app.address).origin;
  const token = new URLSearchParams(new URL(app.address).hash.slice(1)).get('token');
  const response = await fetch(`${origin}/api/invoke`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body,
  });
  return (await response.arrayBuffer()).byteLength;
}

async function residentMb(pid: number): Promise<number> {
  let kb = 0;
  for (const member of await processTree(pid)) {
    const rollup = await readFile(`/proc/${member}/smaps_rollup`, 'utf8').catch(() => '');
    kb += Number(/^Rss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
  }
  return kb / 1024;
}

// Opens the board in the session's own page and waits until it has painted cards and
// gone quiet; answers the commands the page sent.
async function openBoard({ app, projectId }: Side): Promise<CommandCall[]> {
  await app.page.addInitScript((view) => localStorage.setItem('corvanite_app_state', JSON.stringify(view)), boardView(projectId));
  await app.page.goto(app.address);
  await app.page.locator('main [data-task-id]').first().waitFor({ timeout: LIMIT_MS });
  await pause(SETTLE_MS);
  await app.page.waitForFunction(() => window.__commands.inFlight === 0, null, { timeout: LIMIT_MS });
  return app.page.evaluate(() => window.__commands.sent.map(({ cmd, body, at, answeredAt }) => ({ cmd, body, at, answeredAt })));
}

// The host started afresh on the seeded data, the page opened on the board: the
// host's memory then, and the bytes of the lists the page read; then the cold starts.
async function measureSide(side: Side): Promise<SideFigures> {
  await side.app.restartServer();
  await installCommandWatch(side.app.page);
  const sent = await openBoard(side);
  const hostRssMb = await residentMb(side.app.serverPid);
  const reads = sent.filter((call) => LIST_READS.has(call.cmd));
  expect(reads.length).toBeGreaterThan(0);
  await side.app.restartServer();
  let listBytes = 0;
  for (const call of reads) listBytes += await replyBytes(side.app, call.body);
  await pause(SETTLE_MS);
  const listsOnlyRssMb = await residentMb(side.app.serverPid);
  const load = await loadAverage();
  const cold = await measureColdStart(side.app.address, boardView(side.projectId), COLD_RUNS, true);
  const parts = await traceColdStart(side.app.address, boardView(side.projectId), TRACED_COLD_RUNS);
  return { listBytes, listReads: reads.map((call) => call.cmd), cold, parts, load, hostRssMb, listsOnlyRssMb };
}

// The time the page's main thread spent in tasks while `during` ran: the renderer's
// main thread traced, its outermost tasks summed (whatever ran them: scripts, style,
// layout, paint).
async function mainThreadMs(cdp: CDPSession, during: () => Promise<void>): Promise<number> {
  const events = await traced(cdp, 'disabled-by-default-devtools.timeline', during);
  const onMain = onRendererMain(events);
  return outermostTasks(events.filter(onMain)).reduce((total, task) => total + (task.dur ?? 0), 0) / 1000;
}

// The page's command calls as the network sees them (its own fetches and its reply
// reader worker's), followed from here so that nothing runs in the page to follow them.
class CommandTraffic {
  readonly bodies: string[] = [];
  private inFlight = 0;
  private lastChange = performance.now();

  constructor(context: BrowserContext) {
    const isCommand = (request: Request) => request.url().endsWith('/api/invoke');
    context.on('request', (request) => {
      if (!isCommand(request)) return;
      this.bodies.push(request.postData() ?? '');
      this.change(1);
    });
    const done = (request: Request) => {
      if (isCommand(request)) this.change(-1);
    };
    context.on('requestfinished', done);
    context.on('requestfailed', done);
  }

  private change(by: number): void {
    this.inFlight += by;
    this.lastChange = performance.now();
  }

  // Waits until a command has been sent after the first `from` and then nothing has
  // been in flight, nor sent, for QUIET_MS.
  async quietAfter(from: number): Promise<void> {
    await until('the page to read the change', () => this.bodies.length > from);
    await until('the page to go quiet', () => this.inFlight === 0 && performance.now() - this.lastChange >= QUIET_MS);
  }
}

// In the project linked to its stand-in cloud since its tasks came in, opens the
// board and has each pull rename RENAMED tasks.
async function measurePulledRun(side: Side): Promise<PullFigures> {
  const { app, projectId, cloud } = side;
  const synced = async () => (await app.invoke<{ status: string }>('get_sync_status', { projectId })).status === 'synced';
  await until('the sync after the host started', synced);
  // What the seeding's pulls and pushes sent is not needed.
  cloud.received.length = 0;
  const pulledBefore = cloud.pulledCount();
  await openBoard(side);
  const cdp = await app.context.newCDPSession(app.page);

  const tasks = await app.invoke<{ id: string }[]>('list_tasks', { projectId });
  const renamed = tasks.slice(0, RENAMED).map((task) => task.id);
  const titleOf = (run: number, index: number) => `Renamed elsewhere ${run} ${index}`;

  const traffic = new CommandTraffic(app.context);
  const pulls = [];
  let calls: string[] = [];
  let shownRenamed = true;
  for (let run = 0; run < PULL_RUNS; run++) {
    const sentBefore = traffic.bodies.length;
    let windowMs = 0;
    const busyMs = await mainThreadMs(cdp, async () => {
      const started = performance.now();
      cloud.queuePull(eventsFromElsewhere(renamed, (index) => ({ type: 'title_changed', title: titleOf(run, index) })));
      await app.invoke('force_sync', { projectId });
      await until('the pull', () => cloud.pulledCount() - pulledBefore >= RENAMED * (run + 1));
      await traffic.quietAfter(sentBefore);
      windowMs = performance.now() - started;
    });
    const shown = await app.page.locator('main [data-task-id]', { hasText: `Renamed elsewhere ${run} ` }).count();
    shownRenamed &&= shown > 0;
    calls = traffic.bodies.slice(sentBefore);
    // The peer: as long a stretch with nothing happening.
    const quietMs = await mainThreadMs(cdp, () => pause(windowMs));
    pulls.push({ busyMs, quietMs, windowMs });
  }

  let bytes = 0;
  for (const body of calls) bytes += await replyBytes(app, body);
  let renamedTaskBytes = 0;
  for (const taskId of renamed) renamedTaskBytes += await replyBytes(app, JSON.stringify({ cmd: 'get_task', args: { projectId, taskId } }));
  await cdp.detach();
  return {
    mainThreadMs: summarize(pulls.map((pull) => pull.busyMs)),
    mainThreadRunsMs: pulls.map((pull) => pull.busyMs),
    quietMainThreadMs: summarize(pulls.map((pull) => pull.quietMs)),
    windowMs: summarize(pulls.map((pull) => pull.windowMs)),
    replyBytes: bytes,
    commands: calls.map((body) => /^\{"cmd":"([a-z_]+)"/.exec(body)?.[1] ?? '?'),
    renamedTaskBytes,
    shownRenamed,
  };
}

const kb = (bytes: number) => `${(bytes / 1024).toFixed(0)} KB`;
const verdict = (met: boolean) => (met ? 'met' : 'not met');

describe('a realistic project beside a bare one in the browser', () => {
  it('prints the list bytes, cold start, memory and pulled-run figures', async () => {
    const bareApp = await launchApp({ openPage: false });
    const realisticApp = await launchApp({ openPage: false });
    const [bareCloud, realisticCloud] = await Promise.all([fakeCloud(), fakeCloud()]);
    let bare: SideFigures;
    let realistic: SideFigures;
    let pull: PullFigures;
    let pullLoad: string;
    try {
      const [bareId, realisticId] = await Promise.all([
        seedPulledProject(bareApp, bareCloud, 'Bare benchmark', 'BAR', TASKS),
        seedPulledProject(realisticApp, realisticCloud, 'Realistic benchmark', 'REA', TASKS, REALISTIC_TEXTS),
      ]);
      const bareSide = { app: bareApp, projectId: bareId, cloud: bareCloud };
      const realisticSide = { app: realisticApp, projectId: realisticId, cloud: realisticCloud };
      bare = await measureSide(bareSide);
      realistic = await measureSide(realisticSide);
      pullLoad = await loadAverage();
      pull = await measurePulledRun(realisticSide);
      expect(bareApp.pageErrors).toEqual([]);
      expect(realisticApp.pageErrors).toEqual([]);
    } finally {
      await Promise.all([bareApp.stop(), realisticApp.stop(), bareCloud.close(), realisticCloud.close()]);
    }

    const listRatio = realistic.listBytes / bare.listBytes;
    const coldRatio = realistic.cold.cold.painted.median / bare.cold.cold.painted.median;
    const memoryRatio = realistic.hostRssMb / bare.hostRssMb;
    const pullBytesRatio = pull.replyBytes / pull.renamedTaskBytes;
    const coldParts = (label: string, { cold: { cold: { parts } } }: SideFigures) =>
      `cold start, ${label} (medians, ms from opening the page): reads sent ${parts.firstCommand.toFixed(1)}, ` +
      `task list answered ${parts.listTasksAnswered.toFixed(1)}, board painted ${parts.painted.toFixed(1)}`;
    const floorLine = (label: string, side: SideFigures) =>
      `cold start over its static floor, ${label}, run by run (load ${side.load}): median ${side.cold.ratio.median.toFixed(2)}×, ` +
      `worst ${side.cold.ratio.max.toFixed(2)}× (target ≤ ${FLOOR_RATIO}× and ≤ ${PAINT_TARGET_MS} ms: ` +
      `${verdict(side.cold.ratio.median <= FLOOR_RATIO && side.cold.cold.painted.median <= PAINT_TARGET_MS)})`;
    const ms = (value: number) => `${value.toFixed(1)} ms`;
    const whereLine = (label: string, { parts }: SideFigures) =>
      `  where a traced cold start's time went, ${label} (medians of ${TRACED_COLD_RUNS}, tracing adds its own): painted at ` +
      `${ms(parts.painted)}; scripts evaluated ${ms(parts.scriptEvaluation)} on the main thread (parsed ${ms(parts.backgroundParse)} ` +
      `beside it); task list read ${ms(parts.listRead)} from its sending to its reply in the page; main thread after that reply ` +
      `${ms(parts.afterListRead)} (the first render, its style and layout); style ${ms(parts.style)}, layout ${ms(parts.layout)}, ` +
      `paint ${ms(parts.paint)} over the whole start; main thread idle ${ms(parts.mainThreadIdle)}`;
    const lines = [
      '',
      benchTable(`bare and realistic projects of ${TASKS} tasks, pulled (ms)`, [
        { name: 'bare: cold start to painted board', figures: bare.cold.cold.painted, worst: 'max', target: PAINT_TARGET_MS, medianOnly: true },
        { name: '  its static floor (the painted copy), as a peer', figures: bare.cold.floor, worst: 'max', target: null },
        { name: 'realistic: cold start to painted board', figures: realistic.cold.cold.painted, worst: 'max', target: PAINT_TARGET_MS, medianOnly: true },
        { name: '  its static floor (the painted copy), as a peer', figures: realistic.cold.floor, worst: 'max', target: null },
        { name: `pulled run of ${RENAMED} renames: page main thread`, figures: pull.mainThreadMs, worst: 'max', target: PULL_MAIN_THREAD_TARGET_MS, medianOnly: true },
        { name: '  as long a quiet stretch, as a peer', figures: pull.quietMainThreadMs, worst: 'max', target: null },
      ]),
      '',
      floorLine('bare', bare),
      floorLine('realistic', realistic),
      whereLine('bare', bare),
      whereLine('realistic', realistic),
      coldParts('bare', bare),
      coldParts('realistic', realistic),
      `cold start: realistic ${coldRatio.toFixed(2)}× bare (target ≤ ${COLD_START_RATIO}×: ${verdict(coldRatio <= COLD_START_RATIO)})`,
      `task lists read at the start: bare ${kb(bare.listBytes)} (${bare.listReads.join(', ')}), ` +
        `realistic ${kb(realistic.listBytes)} (${realistic.listReads.join(', ')}): ${listRatio.toFixed(2)}× ` +
        `(target ≤ ${LIST_BYTES_RATIO}×: ${verdict(listRatio <= LIST_BYTES_RATIO)})`,
      "  (the bytes of the replies' bodies, sent again from Node; not the page's other reads at its start, nor the headers)",
      `host memory, board listed: bare ${bare.hostRssMb.toFixed(1)} MB, realistic ${realistic.hostRssMb.toFixed(1)} MB resident: ` +
        `${memoryRatio.toFixed(2)}× (target ≤ ${MEMORY_RATIO}×: ${verdict(memoryRatio <= MEMORY_RATIO)})`,
      `  (the host started afresh on the seeded data, read ${SETTLE_MS / 1000} s after the first painted card; not the browser's memory)`,
      `  peer, a host started afresh that answered only those list reads: bare ${bare.listsOnlyRssMb.toFixed(1)} MB, ` +
        `realistic ${realistic.listsOnlyRssMb.toFixed(1)} MB`,
      `pulled run of ${RENAMED} renames (load ${pullLoad}): the page read ${kb(pull.replyBytes)} for it (${pull.commands.join(', ') || 'nothing'}), ` +
        `the ${RENAMED} tasks read whole are ${kb(pull.renamedTaskBytes)}: ${pullBytesRatio.toFixed(2)}× ` +
        `(target ≤ ${PULL_BYTES_RATIO}×: ${verdict(pullBytesRatio <= PULL_BYTES_RATIO)})`,
      `  page main thread run by run: ${pull.mainThreadRunsMs.map((value) => value.toFixed(1)).join(', ')} ms ` +
        '(the first renames to titles of another length: the cards change height, and the ones that come into view are drawn)',
      `  (each run's window: from force_sync to ${QUIET_MS} ms without a command in flight, median ${pull.windowMs.median.toFixed(0)} ms; ` +
        "main-thread time is the renderer main thread's traced tasks over it; the bytes leave out the event stream's message " +
        `and the pull from the cloud; a renamed card was ${pull.shownRenamed ? '' : 'not '}on the board after each pull)`,
      '',
    ];
    console.log(lines.join('\n'));
  });
});
