// The desktop window's benchmark (run by `make bench`, not by `make test`), on a
// virtual display of its own: the time from the launch of `corvanite` to the
// painted board of a project of 2,000 tasks, beside the launch to the painted empty
// page, and the memory of the window's processes (the application and the web
// engine's processes it starts) once each has settled. The page reports its paints
// through the window's trace switch. It prints the figures; it fails only when a
// measurement could not be taken.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { mkdir, mkdtemp, readdir, readFile, realpath, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { describe, expect, it } from 'vitest';
import { launchApp } from './support/app';
import { benchTable, type BenchRow } from './support/bench_table';
import { summarize, type Summary } from './support/frame_timing';
import { seedProject } from './support/seed_project';

const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const WINDOW_BINARY = process.env.CORVANITE_BIN ?? path.join(REPO_ROOT, 'build/corvanite');
const SAVE_VIEW = path.join(REPO_ROOT, 'ui/e2e/support/save_window_view.py');
const BOARD_TASKS = 2_000;
// Timed launches of each kind, after one that warms the file system's caches.
const RUNS = 3;
const PAINT_TARGET_MS = 1_000;
const MEMORY_TARGET_MB = 300;
// What the processes hold once the page has painted and gone quiet.
const SETTLE_MS = 3_000;
const LAUNCH_LIMIT_MS = 60_000;

const run = promisify(execFile);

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

// Xvfb on a display it picks itself; resolves with ":N" once it accepts clients.
async function startDisplay(): Promise<{ display: string; server: ChildProcess }> {
  const server = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1400x900x24', '-nolisten', 'tcp', '-ac'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const lines = createInterface({ input: server.stdout! });
  const display = await new Promise<string>((resolve, reject) => {
    lines.once('line', (line) => resolve(`:${line.trim()}`));
    server.once('exit', () => reject(new Error('Xvfb ended before it named its display')));
  });
  return { display, server };
}

// Every process below `root` (children, grandchildren, ...), with `root` itself.
async function processTree(root: number): Promise<number[]> {
  const parents = new Map<number, number>();
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
    // The parent is the second field after the name, which is in parentheses.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.length > 1) parents.set(Number(entry), Number(fields[1]));
  }
  const tree = [root];
  for (let index = 0; index < tree.length; index++) {
    for (const [pid, parent] of parents) if (parent === tree[index]) tree.push(pid);
  }
  return tree;
}

async function processMemory(pid: number): Promise<ProcessMemory> {
  const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8').catch(() => '');
  const mb = (field: string) => {
    const match = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(rollup);
    return match ? Number(match[1]) / 1024 : 0;
  };
  const name = (await readFile(`/proc/${pid}/comm`, 'utf8').catch(() => '?')).trim();
  return { name, rssMb: mb('Rss'), pssMb: mb('Pss'), privateMb: mb('Private_Clean') + mb('Private_Dirty') };
}

// Starts the window on `home`'s data and waits until the page has painted after
// `command`'s reply; then lets it settle, reads its memory and closes it.
async function launchWindow(display: string, home: string, command: string): Promise<Launch> {
  const started = performance.now();
  const window = spawn(WINDOW_BINARY, [], {
    env: {
      PATH: '/usr/bin:/bin',
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      TMPDIR: path.join(home, 'tmp'),
      LANG: 'C.UTF-8',
      DISPLAY: display,
      CORVANITE_TRACE_BRIDGE: '1',
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  try {
    const painted = `corvanite-trace: page painted after ${command}`;
    let seen = '';
    const paintedMs = await new Promise<number>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no "${painted}" within ${LAUNCH_LIMIT_MS} ms:\n${seen}`)), LAUNCH_LIMIT_MS);
      createInterface({ input: window.stderr! }).on('line', (line) => {
        if (seen.length < 20_000) seen += `${line}\n`;
        if (!line.includes(painted)) return;
        clearTimeout(timer);
        resolve(performance.now() - started);
      });
      window.once('exit', (code) => reject(new Error(`the window ended (${code}) before "${painted}":\n${seen}`)));
    });
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    const processes = await Promise.all((await processTree(window.pid!)).map(processMemory));
    const sum = (figure: (memory: ProcessMemory) => number) => processes.reduce((total, p) => total + figure(p), 0);
    return { paintedMs, rssMb: sum((p) => p.rssMb), pssMb: sum((p) => p.pssMb), processes };
  } finally {
    const ended = new Promise((resolve) => window.once('exit', resolve));
    window.kill('SIGTERM');
    const timer = setTimeout(() => window.kill('SIGKILL'), 10_000);
    await ended;
    clearTimeout(timer);
  }
}

async function launches(display: string, home: string, command: string): Promise<Launch[]> {
  const all: Launch[] = [];
  for (let launch = 0; launch <= RUNS; launch++) all.push(await launchWindow(display, home, command));
  return all.slice(1);
}

// A home of its own for the window: a config folder and a temporary folder.
async function windowHome(root: string, name: string): Promise<string> {
  const home = path.join(root, name);
  await mkdir(path.join(home, '.config'), { recursive: true });
  await mkdir(path.join(home, 'tmp'), { recursive: true });
  return home;
}

// Memory figures are in MB; a figure's worst launch is held against its target.
function row(name: string, figures: Summary, unit: 'ms' | 'MB', target: number | null): BenchRow {
  return { name, figures, worst: 'max', target, unit };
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
      // then reads that home's data directory, with the board saved as its view.
      const projectId = await seedProject(app, 'Window benchmark', 'WIN', BOARD_TASKS);
      const view = { currentProjectId: projectId, selectedTaskId: null, uiMode: 'list', viewMode: 'board', filters: {} };
      await run('/usr/bin/python3', [SAVE_VIEW, path.join(app.dataDir, 'webview'), 'corvanite_app_state', JSON.stringify(view)], {
        env: { ...process.env, DISPLAY: display, HOME: app.homeDir, XDG_CONFIG_HOME: path.join(app.homeDir, '.config') },
      });
      const empty = await launches(display, await windowHome(root, 'empty'), 'list_projects');
      const board = await launches(display, app.homeDir, 'list_tasks');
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
        ]),
        '',
        `processes: ${board[0].processes.map((p) => p.name).join(', ')}`,
        '',
      ];
      console.log(lines.join('\n'));
      expect(board.every((launch) => launch.processes.length >= 3)).toBe(true);
    } finally {
      await app.stop();
      server.kill('SIGTERM');
      await rm(root, { recursive: true, force: true });
    }
  });
});
