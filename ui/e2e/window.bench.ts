// The desktop window's benchmark (run by `make bench`, not by `make test`), on a
// virtual display of its own: the time from the launch of `corvanite` to the
// painted board of a project of 2,000 tasks, beside the launch to the painted empty
// page, and the memory of the window's processes (the application and the web
// engine's processes it starts) once each has settled; then, in the board, the
// time from a key to the frame the page painted after it and the processor time
// each process spent per key, for j and k moving the cursor and for letters typed
// into the new-task field. The page reports its paints through the window's trace
// switch; the keys come from the X server's test extension. It prints the figures;
// it fails only when a measurement could not be taken.
import type { ChildProcess } from 'node:child_process';
import { mkdtemp, readFile, realpath, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { launchApp } from './support/app';
import { benchTable, cpuTable, type BenchRow } from './support/bench_table';
import { spawnGroup, stopGroup } from './support/child_processes';
import {
  FIRST_TASKS_LINE,
  openWindow,
  saveWindowView,
  startDisplay,
  tracedMs,
  windowHome,
  type TracedWindow,
} from './support/desktop_window';
import { summarize, type Summary } from './support/frame_timing';
import { cpuSnapshot, cpuSpent, processName, processTree } from './support/process_cpu';
import { seedProject } from './support/seed_project';

const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const PRESS_KEYS = path.join(REPO_ROOT, 'ui/e2e/support/window_keys.py');
const WINDOW_TITLE = 'Corvanite';
const BOARD_TASKS = 2_000;
// Timed launches of each kind, after one that warms the file system's caches.
const RUNS = 3;
const PAINT_TARGET_MS = 1_000;
const MEMORY_TARGET_MB = 300;
// What the processes hold once the page has painted and gone quiet.
const SETTLE_MS = 3_000;
// The empty page has painted once the project list it asked for is drawn.
const EMPTY_PAGE_LINE = 'corvanite-trace: page painted after list_projects';
// Keys are pressed once the page has done what it does after its first paint (the
// board's cards below the first screenful, the parts of the page loaded later),
// which would otherwise be counted in the first keys' processor time.
const KEYS_SETTLE_MS = 10_000;
const WARM_UP_KEYS = 6;
const TIMED_KEYS = 100;
const KEY_LIMIT_MS = 10_000;
// Letters only: each is a key of its own on any layout, and none is a shortcut in a field.
const TYPED_LETTERS = 'typingintothenewtaskfieldofthewindow';

// What one process holds, in MB: resident, its proportional share of pages that it
// shares with other processes (the libraries the three processes each map), and
// the pages that are its own alone.
interface ProcessMemory {
  name: string;
  rssMb: number;
  pssMb: number;
  privateMb: number;
}

interface Launch {
  paintedMs: number;
  // Summed over the application and every process below it.
  rssMb: number;
  pssMb: number;
  processes: ProcessMemory[];
}

async function processMemory(pid: number): Promise<ProcessMemory> {
  const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8').catch(() => '');
  const mb = (field: string) => {
    const match = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(rollup);
    return match ? Number(match[1]) / 1024 : 0;
  };
  return { name: await processName(pid), rssMb: mb('Rss'), pssMb: mb('Pss'), privateMb: mb('Private_Clean') + mb('Private_Dirty') };
}

// Starts the window on `home`'s data and waits for the trace line that holds
// `painted`; then lets it settle, reads its memory and closes it.
async function launchWindow(display: string, home: string, painted: string): Promise<Launch> {
  const started = performance.now();
  const { window } = await openWindow(display, home, painted);
  try {
    const paintedMs = performance.now() - started;
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    const processes = await Promise.all((await processTree(window.process.pid!)).map(processMemory));
    const sum = (figure: (memory: ProcessMemory) => number) => processes.reduce((total, p) => total + figure(p), 0);
    return { paintedMs, rssMb: sum((p) => p.rssMb), pssMb: sum((p) => p.pssMb), processes };
  } finally {
    await window.close();
  }
}

// The X server's keyboard, driven through window_keys.py: each command resolves
// once the server has taken it.
class Keyboard {
  private readonly helper: ChildProcess;
  private readonly answers: ((answer: string) => void)[] = [];

  constructor(display: string) {
    this.helper = spawnGroup('/usr/bin/python3', [PRESS_KEYS], { env: { ...process.env, DISPLAY: display }, stdio: ['pipe', 'pipe', 'inherit'] });
    createInterface({ input: this.helper.stdout! }).on('line', (line) => this.answers.shift()?.(line));
  }

  async send(command: string): Promise<void> {
    const answer = await new Promise<string>((resolve) => {
      this.answers.push(resolve);
      this.helper.stdin!.write(`${command}\n`);
    });
    if (answer !== 'ok') throw new Error(`${command}: ${answer}`);
  }

  close(): void {
    this.helper.stdin!.end();
  }
}

// One key: from its keydown to the frame the page painted after it, in the page;
// from the moment it was sent to the page's line about that frame, from here; and
// the element the key went to.
interface KeyFrame {
  pageMs: number;
  sentMs: number;
  target: string;
}

async function pressKey(window: TracedWindow, keyboard: Keyboard, key: string): Promise<KeyFrame> {
  const painted = window.waitForLine(`corvanite-trace: page painted key ${key} `, KEY_LIMIT_MS);
  const sent = performance.now();
  await keyboard.send(`key ${key}`);
  const line = await painted;
  const sentMs = performance.now() - sent;
  const target = / on (\S+) in /.exec(line)?.[1];
  if (target === undefined) throw new Error(`cannot read "${line}"`);
  return { pageMs: tracedMs(line), sentMs, target };
}

// The frames of a series of keys, with the processor time each process spent per
// key while they were pressed, one after the other, each once the last was painted.
interface KeySeries {
  frames: Summary;
  sentToPainted: Summary;
  targets: Set<string>;
  cpuMsPerKey: Map<string, number>;
}

async function pressSeries(window: TracedWindow, keyboard: Keyboard, keyAt: (press: number) => string): Promise<KeySeries> {
  for (let press = 0; press < WARM_UP_KEYS; press++) await pressKey(window, keyboard, keyAt(press));
  const before = await cpuSnapshot(window.process.pid!);
  const timed = [];
  for (let press = WARM_UP_KEYS; press < WARM_UP_KEYS + TIMED_KEYS; press++) timed.push(await pressKey(window, keyboard, keyAt(press)));
  const spent = cpuSpent(before, await cpuSnapshot(window.process.pid!));
  return {
    frames: summarize(timed.map((key) => key.pageMs)),
    sentToPainted: summarize(timed.map((key) => key.sentMs)),
    targets: new Set(timed.map((key) => key.target)),
    cpuMsPerKey: new Map([...spent].map(([kind, ms]) => [kind, ms / TIMED_KEYS])),
  };
}

// In the board: j down half of the way and k back up, then c to the new-task
// field and letters typed into it.
async function measureKeys(display: string, home: string): Promise<{ moves: KeySeries; typing: KeySeries }> {
  const { window } = await openWindow(display, home, FIRST_TASKS_LINE);
  const keyboard = new Keyboard(display);
  try {
    await new Promise((resolve) => setTimeout(resolve, KEYS_SETTLE_MS));
    await keyboard.send(`focus ${WINDOW_TITLE}`);
    const total = WARM_UP_KEYS + TIMED_KEYS;
    const moves = await pressSeries(window, keyboard, (press) => (press <= total / 2 ? 'j' : 'k'));
    await pressKey(window, keyboard, 'c');
    const typing = await pressSeries(window, keyboard, (press) => TYPED_LETTERS[press % TYPED_LETTERS.length]);
    return { moves, typing };
  } finally {
    keyboard.close();
    await window.close();
  }
}

async function launches(display: string, home: string, painted: string): Promise<Launch[]> {
  const all: Launch[] = [];
  for (let launch = 0; launch <= RUNS; launch++) all.push(await launchWindow(display, home, painted));
  return all.slice(1);
}

// Memory figures are in MB; a figure's worst launch is held against its target.
function row(name: string, figures: Summary, unit: 'ms' | 'MB', target: number | null): BenchRow {
  return { name, figures, worst: 'max', target, unit };
}

// Key figures are shown beside each other, without a target of their own.
function keyRow(name: string, figures: Summary): BenchRow {
  return { name, figures, worst: 'p95', target: null };
}

// Per process of the board's launches: resident, proportional share and own pages,
// which show how much of the resident sum is the same libraries counted once in
// each process.
function processRows(launches: Launch[]): BenchRow[] {
  const names = [...new Set(launches.flatMap((launch) => launch.processes.map((p) => p.name)))];
  return names.flatMap((name) => {
    const of = (figure: (memory: ProcessMemory) => number) =>
      summarize(launches.flatMap((launch) => launch.processes.filter((p) => p.name === name).map(figure)));
    return [
      row(`  ${name}: resident (MB)`, of((p) => p.rssMb), 'MB', null),
      row(`  ${name}: proportional share (MB)`, of((p) => p.pssMb), 'MB', null),
      row(`  ${name}: its own pages (MB)`, of((p) => p.privateMb), 'MB', null),
    ];
  });
}

describe('the desktop window', () => {
  it('prints the launch and memory figures', async () => {
    const root = await realpath(await mkdtemp(path.join(tmpdir(), 'corvanite-window-bench-')));
    const { display, server } = await startDisplay();
    const app = await launchApp({ openPage: false });
    try {
      // The project is made through a browser host on the same home; the window
      // then reads that home's data directory, with the board saved as its view,
      // once the host has ended.
      const projectId = await seedProject(app, 'Window benchmark', 'WIN', BOARD_TASKS);
      const view = { currentProjectId: projectId, selectedTaskId: null, uiMode: 'list', viewMode: 'board', filters: {} };
      await saveWindowView(display, app.homeDir, view);
      // The windows below run on that home's data folder, which one program holds at a time.
      await app.stopServer();
      const empty = await launches(display, await windowHome(root, 'empty'), EMPTY_PAGE_LINE);
      const board = await launches(display, app.homeDir, FIRST_TASKS_LINE);
      const { moves, typing } = await measureKeys(display, app.homeDir);
      const lines = [
        '',
        benchTable('desktop window', [
          row('empty page: launch to painted (ms)', summarize(empty.map((l) => l.paintedMs)), 'ms', null),
          row(`board of ${BOARD_TASKS} tasks: launch to painted (ms)`, summarize(board.map((l) => l.paintedMs)), 'ms', PAINT_TARGET_MS),
          row('empty page: resident, all processes (MB)', summarize(empty.map((l) => l.rssMb)), 'MB', null),
          row(`board of ${BOARD_TASKS} tasks: resident, all (MB)`, summarize(board.map((l) => l.rssMb)), 'MB', MEMORY_TARGET_MB),
          row('empty page: proportional share, all (MB)', summarize(empty.map((l) => l.pssMb)), 'MB', null),
          row(`board of ${BOARD_TASKS} tasks: proportional share (MB)`, summarize(board.map((l) => l.pssMb)), 'MB', MEMORY_TARGET_MB),
          ...processRows(board),
          keyRow('board: j/k keydown to painted frame (ms)', moves.frames),
          keyRow('board: typed letter keydown to painted (ms)', typing.frames),
          keyRow('  j/k sent to painted, seen from outside (ms)', moves.sentToPainted),
          keyRow('  letter sent to painted, from outside (ms)', typing.sentToPainted),
        ]),
        '',
        cpuTable('processor time per key (ms)', [
          { name: 'j/k', spent: moves.cpuMsPerKey },
          { name: 'typing', spent: typing.cpuMsPerKey },
        ]),
        '',
        `processes: ${board[0].processes.map((p) => p.name).join(', ')}`,
        '',
      ];
      console.log(lines.join('\n'));
      expect(board.every((launch) => launch.processes.length >= 3)).toBe(true);
      // The keys reached what they were meant for: j and k the board, the letters the field.
      expect([...moves.targets]).toEqual(['body']);
      expect([...typing.targets]).toEqual(['input']);
    } finally {
      await app.stop();
      await stopGroup(server, 'SIGTERM');
      await rm(root, { recursive: true, force: true });
    }
  });
});
