// Starts the real application for a browser test: the browser host
// (`corvanite --serve --port 0`) with a home folder of its own, and Debian's
// Chromium with a fresh profile on the printed address. Each call gets its own
// server and data, so test files never see each other's projects.
import type { ChildProcess } from 'node:child_process';
import { mkdir, mkdtemp, realpath, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { spawnGroup, stopGroup } from './child_processes';

const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
// The Makefile names the executable it built; by hand the default build folder serves.
export const SERVER_BINARY = process.env.CORVANITE_BIN ?? path.join(REPO_ROOT, 'build/corvanite');
export const CHROMIUM = process.env.CORVANITE_CHROMIUM ?? '/usr/bin/chromium';
export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
const STARTUP_LIMIT_MS = 30_000;
const STOP_LIMIT_MS = 10_000;
const READY_LINE = /^Corvanite is running at (\S+)/;

// A command the back end refused, with its error text exactly as the page gets it.
export class CommandFailure extends Error {
  constructor(
    readonly command: string,
    readonly text: string,
  ) {
    super(`${command} failed: ${text}`);
  }
}

export interface LaunchOptions {
  // Extra environment for the server (a folder of fake programs in front of PATH, say).
  env?: Record<string, string>;
  // Opens the page at once (the default); a benchmark may want to time it itself.
  openPage?: boolean;
}

export interface AppSession {
  page: Page;
  context: BrowserContext;
  // The page's address with the access token in its fragment.
  address: string;
  // The host's process id (the leader of its process group).
  serverPid: number;
  // The folder that holds everything of this run: home, profile, fixtures.
  rootDir: string;
  homeDir: string;
  // The application's data directory (~/.corvanite of the test home).
  dataDir: string;
  // Errors the page threw, for tests that want a clean console.
  pageErrors: Error[];
  // What the console reported as errors (a failed load among them).
  consoleErrors: string[];
  // Calls a command of the back end directly, for setting up a state quickly.
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  // Ends the host and starts a new one on the same home: its memory is then what
  // the commands called since took, not what setting up the data did. The address,
  // the process id and invoke are the new host's; the page is not reloaded.
  restartServer(): Promise<void>;
  // Ends the host and keeps its home, so that another program (the window) can run
  // on the data folder, which one program holds at a time; restartServer starts a
  // host on it again.
  stopServer(): Promise<void>;
  stop(): Promise<void>;
}

// The environment is built from scratch: nothing of the caller's (a real claude
// on PATH, a data directory, a serve token) leaks into the run, and the programs
// are looked for on PATH alone (not in /usr/local/bin, where a real claude may be).
function serverEnvironment(rootDir: string, homeDir: string, extra: Record<string, string>): NodeJS.ProcessEnv {
  return {
    PATH: '/usr/bin:/bin',
    CORVANITE_SYSTEM_BIN_DIR: '',
    HOME: homeDir,
    XDG_CONFIG_HOME: path.join(homeDir, '.config'),
    TMPDIR: path.join(rootDir, 'tmp'),
    SHELL: '/bin/sh',
    LANG: 'C.UTF-8',
    GIT_TERMINAL_PROMPT: '0',
    ...extra,
  };
}

async function makeHome(rootDir: string): Promise<string> {
  const homeDir = path.join(rootDir, 'home');
  await mkdir(path.join(homeDir, '.config'), { recursive: true });
  await mkdir(path.join(rootDir, 'tmp'));
  // git of the fixtures and of the back end needs an identity and a default branch.
  await writeFile(
    path.join(homeDir, '.gitconfig'),
    '[user]\n\tname = Corvanite Test\n\temail = test@example.invalid\n[init]\n\tdefaultBranch = main\n',
  );
  return homeDir;
}

// Resolves with the page address once the server prints it; rejects with what
// the server wrote to standard error when it ends or takes too long first.
function waitForAddress(server: ChildProcess): Promise<string> {
  let stderr = '';
  server.stderr?.on('data', (chunk: Buffer) => {
    stderr += chunk.toString();
  });
  return new Promise((resolve, reject) => {
    const fail = (why: string) => reject(new Error(`${why}\n${stderr}`.trim()));
    const timer = setTimeout(() => fail(`corvanite did not print its address within ${STARTUP_LIMIT_MS} ms`), STARTUP_LIMIT_MS);
    const lines = createInterface({ input: server.stdout! });
    lines.on('line', (line) => {
      const match = READY_LINE.exec(line);
      if (!match) return;
      clearTimeout(timer);
      lines.close();
      resolve(match[1]);
    });
    server.once('error', (error) => {
      clearTimeout(timer);
      fail(`cannot start ${SERVER_BINARY}: ${error.message}`);
    });
    server.once('exit', (code, signal) => {
      clearTimeout(timer);
      fail(`corvanite ended before it was ready (${signal ?? `exit ${code}`})`);
    });
  });
}

function tokenOf(address: string): string {
  return new URLSearchParams(new URL(address).hash.replace(/^#/, '')).get('token') ?? '';
}

interface StartedServer {
  server: ChildProcess;
  address: string;
}

async function startServer(rootDir: string, homeDir: string, env: Record<string, string>): Promise<StartedServer> {
  // A group of its own, so that what the server started and left running ends with it.
  const server = spawnGroup(SERVER_BINARY, ['--serve', '--port', '0'], {
    env: serverEnvironment(rootDir, homeDir, env),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  try {
    const address = await waitForAddress(server);
    // Output after the address is not read; keep the pipe from filling up.
    server.stdout?.resume();
    return { server, address };
  } catch (error) {
    await stopGroup(server, 'SIGTERM', STOP_LIMIT_MS);
    throw error;
  }
}

// Calls a command of the host at `address` from Node.
function invokerOf(address: string) {
  const origin = new URL(address).origin;
  const authorization = `Bearer ${tokenOf(address)}`;
  return async <T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
    const response = await fetch(`${origin}/api/invoke`, {
      method: 'POST',
      headers: { Authorization: authorization, 'Content-Type': 'application/json' },
      body: JSON.stringify({ cmd, args }),
    });
    const reply = (await response.json()) as { ok: boolean; value?: T; error?: string };
    if (!reply.ok) throw new CommandFailure(cmd, reply.error ?? '');
    return reply.value as T;
  };
}

export async function launchApp(options: LaunchOptions = {}): Promise<AppSession> {
  // The canonical form: the back end stores repository paths that way.
  const rootDir = await realpath(await mkdtemp(path.join(tmpdir(), 'corvanite-e2e-')));
  const homeDir = await makeHome(rootDir);
  let server: ChildProcess | undefined;
  let context: BrowserContext | undefined;
  const cleanUp = async () => {
    await context?.close().catch(() => undefined);
    if (server) await stopGroup(server, 'SIGTERM', STOP_LIMIT_MS);
    await rm(rootDir, { recursive: true, force: true });
  };

  try {
    const started = await startServer(rootDir, homeDir, options.env ?? {});
    server = started.server;
    context = await chromium.launchPersistentContext(path.join(rootDir, 'profile'), {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
      viewport: { width: 1280, height: 800 },
    });
    const page = context.pages()[0] ?? (await context.newPage());
    const pageErrors: Error[] = [];
    page.on('pageerror', (error) => pageErrors.push(error));
    const consoleErrors: string[] = [];
    page.on('console', (message) => {
      if (message.type() === 'error') consoleErrors.push(`${message.text()} (${message.location().url})`);
    });
    if (options.openPage !== false) await page.goto(started.address);

    const session: AppSession = {
      page,
      context,
      address: started.address,
      serverPid: server.pid ?? 0,
      rootDir,
      homeDir,
      dataDir: path.join(homeDir, '.corvanite'),
      pageErrors,
      consoleErrors,
      invoke: invokerOf(started.address),
      async restartServer() {
        if (server) await stopGroup(server, 'SIGTERM', STOP_LIMIT_MS);
        server = undefined;
        const again = await startServer(rootDir, homeDir, options.env ?? {});
        server = again.server;
        session.address = again.address;
        session.serverPid = again.server.pid ?? 0;
        session.invoke = invokerOf(again.address);
      },
      async stopServer() {
        if (server) await stopGroup(server, 'SIGTERM', STOP_LIMIT_MS);
        server = undefined;
      },
      stop: cleanUp,
    };
    return session;
  } catch (error) {
    await cleanUp();
    throw error;
  }
}
