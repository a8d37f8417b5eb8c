// The desktop window for the benchmarks, on a virtual display of its own: the
// display, the window started on a home's data with its trace switch on (the page
// reports its paints on standard error), and the saved view it opens with.
import { execFile, type ChildProcess } from 'node:child_process';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { spawnGroup, stopGroup } from './child_processes';

const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const WINDOW_BINARY = process.env.CORVANITE_BIN ?? path.join(REPO_ROOT, 'build/corvanite');
const SAVE_VIEW = path.join(REPO_ROOT, 'ui/e2e/support/save_window_view.py');
export const LAUNCH_LIMIT_MS = 60_000;

// The line the page writes once it has painted its first tasks, with the time since
// its load began.
export const FIRST_TASKS_LINE = 'corvanite-trace: page painted its first tasks';

const run = promisify(execFile);

// Xvfb on a display it picks itself; resolves with ":N" once it accepts clients.
export async function startDisplay(): Promise<{ display: string; server: ChildProcess }> {
  const server = spawnGroup('Xvfb', ['-displayfd', '1', '-screen', '0', '1400x900x24', '-nolisten', 'tcp', '-ac'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const lines = createInterface({ input: server.stdout! });
  const display = await new Promise<string>((resolve, reject) => {
    lines.once('line', (line) => resolve(`:${line.trim()}`));
    server.once('exit', () => reject(new Error('Xvfb ended before it named its display')));
  });
  return { display, server };
}

// A home of its own for the window: a config folder and a temporary folder.
export async function windowHome(root: string, name: string): Promise<string> {
  const home = path.join(root, name);
  await mkdir(path.join(home, '.config'), { recursive: true });
  await mkdir(path.join(home, 'tmp'), { recursive: true });
  return home;
}

// Writes the view the window reopens into its local storage under `home`.
export async function saveWindowView(display: string, home: string, view: unknown): Promise<void> {
  const storage = path.join(home, '.corvanite', 'webview');
  await run('/usr/bin/python3', [SAVE_VIEW, storage, 'corvanite_app_state', JSON.stringify(view)], {
    env: { ...process.env, DISPLAY: display, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config') },
  });
}

// The window, started on `home`'s data with its trace switch on, and the lines it
// writes to standard error.
export class TracedWindow {
  readonly process: ChildProcess;
  private seen = '';
  private waiters: { text: string; resolve: (line: string) => void }[] = [];

  constructor(display: string, home: string) {
    this.process = spawnGroup(WINDOW_BINARY, [], {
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
    createInterface({ input: this.process.stderr! }).on('line', (line) => {
      if (this.seen.length < 20_000) this.seen += `${line}\n`;
      const waiter = this.waiters.find((candidate) => line.includes(candidate.text));
      if (!waiter) return;
      this.waiters.splice(this.waiters.indexOf(waiter), 1);
      waiter.resolve(line);
    });
  }

  // The next line that holds `text`.
  waitForLine(text: string, limitMs: number): Promise<string> {
    return new Promise((resolve, reject) => {
      const waiter = {
        text,
        resolve: (line: string) => {
          clearTimeout(timer);
          this.process.off('exit', ended);
          resolve(line);
        },
      };
      const fail = (why: string) => {
        this.waiters = this.waiters.filter((other) => other !== waiter);
        reject(new Error(`${why}:\n${this.seen}`));
      };
      const timer = setTimeout(() => fail(`no "${text}" within ${limitMs} ms`), limitMs);
      const ended = () => fail(`the window ended (${this.process.exitCode}) before "${text}"`);
      this.process.once('exit', ended);
      this.waiters.push(waiter);
    });
  }

  async close(): Promise<void> {
    await stopGroup(this.process, 'SIGTERM', 10_000);
  }
}

// Opens the window and waits for the trace line that holds `line`; answers the
// window and that line.
export async function openWindow(display: string, home: string, line: string): Promise<{ window: TracedWindow; line: string }> {
  const window = new TracedWindow(display, home);
  try {
    return { window, line: await window.waitForLine(line, LAUNCH_LIMIT_MS) };
  } catch (error) {
    await window.close();
    throw error;
  }
}

// The milliseconds a trace line gives as "in N ms".
export function tracedMs(line: string): number {
  const match = / in ([\d.]+) ms/.exec(line);
  if (!match) throw new Error(`cannot read "${line}"`);
  return Number(match[1]);
}
