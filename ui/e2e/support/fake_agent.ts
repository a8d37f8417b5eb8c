// The test suite's stand-in programs (tests/support/fake_programs) as the browser
// tests use them: first on the server's PATH, a private copy where a program keeps
// its answers beside itself (gh), and the hooks of a running stand-in agent, posted
// the way the real agent posts them.
import { execFile } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { launchApp, type AppSession } from './app';

const FAKE_PROGRAMS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../tests/support/fake_programs');

// PATH for the server: the stand-ins (and any folder given first), then the system.
export function fakeProgramsPath(...first: string[]): string {
  return [...first, FAKE_PROGRAMS, '/usr/bin', '/bin'].join(':');
}

export interface AgentApp {
  app: AppSession;
  // Where the stand-in agent records each launch; it answers typed lines only then.
  recordDir: string;
}

// The application with the stand-in agent first on PATH; stopping the session
// removes the record folder too.
export async function launchWithAgent(env: Record<string, string> = {}): Promise<AgentApp> {
  const recordDir = await mkdtemp(path.join(tmpdir(), 'corvanite-agent-'));
  const app = await launchApp({ env: { PATH: fakeProgramsPath(), FAKE_CLAUDE_RECORD: recordDir, ...env } });
  const stop = app.stop;
  app.stop = async () => {
    await stop();
    await rm(recordDir, { recursive: true, force: true });
  };
  return { app, recordDir };
}

// A copy of the stand-in gh in `folder`, answering each run named in `answers`
// ("issue-list", "issue-view-12", ...) with that text on standard output.
export async function privateGh(folder: string, answers: Record<string, string>): Promise<void> {
  await mkdir(path.join(folder, 'gh-fake'), { recursive: true });
  await copyFile(path.join(FAKE_PROGRAMS, 'gh'), path.join(folder, 'gh'));
  for (const [run, out] of Object.entries(answers)) await writeFile(path.join(folder, 'gh-fake', `${run}.out`), out);
}

// A named pipe: what a stand-in reads from it arrives only as the test writes it.
export async function makeFifo(file: string): Promise<void> {
  await promisify(execFile)('mkfifo', [file]);
}

// The words of the stand-in agent's last launch, recorded in FAKE_CLAUDE_RECORD.
export async function recordedWords(recordDir: string): Promise<string[]> {
  const text = await readFile(path.join(recordDir, 'argv'), 'utf8');
  return text.split('\0').slice(0, -1);
}

export interface AgentHooks {
  // Posts one hook event as the agent's hook command would; resolves with the reply.
  post(body: Record<string, unknown>): Promise<string>;
}

// The hook endpoint and token a running session was given, read from its settings
// file (as the stand-in copied it) and the header file its hook command sends.
export async function hooksOf(recordDir: string): Promise<AgentHooks> {
  const settings = JSON.parse(await readFile(path.join(recordDir, 'settings'), 'utf8')) as {
    hooks: Record<string, { hooks: { command: string }[] }[]>;
  };
  const command = settings.hooks.PreToolUse[0].hooks[0].command;
  const match = /-H @'([^']+)' --data-binary @- (\S+)$/.exec(command);
  if (!match) throw new Error(`unexpected hook command: ${command}`);
  const [, headerFile, url] = match;
  const header = (await readFile(headerFile, 'utf8')).trim();
  const token = header.replace(/^Authorization: Bearer /, '');
  return {
    async post(body) {
      const response = await fetch(url, {
        method: 'POST',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      });
      return response.text();
    },
  };
}
