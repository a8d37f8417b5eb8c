// Programs a test starts that end with it, however it ends. Each is started as the
// leader of a process group of its own and ended as a whole group, so that what it
// started ends with it: signalling only the program leaves its children running
// (a `timeout` killed alone never passes the kill on to its command). A group whose
// leader has ended is killed at once, and every group still there when the test's
// process exits or is interrupted is killed then.
import { spawn, type ChildProcess, type SpawnOptions } from 'node:child_process';

const running = new Set<ChildProcess>();

function killGroup(child: ChildProcess, signal: NodeJS.Signals): void {
  if (child.pid === undefined) return;
  try {
    process.kill(-child.pid, signal);
  } catch {
    // the group has ended
  }
}

function killAll(): void {
  for (const child of running) killGroup(child, 'SIGKILL');
  running.clear();
}

process.once('exit', killAll);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP'] as const) {
  process.once(signal, () => {
    killAll();
    process.kill(process.pid, signal); // the default action, now that this listener is gone
  });
}

// Starts `command` as the leader of a new process group (and session).
export function spawnGroup(command: string, args: string[], options: SpawnOptions = {}): ChildProcess {
  const child = spawn(command, args, { ...options, detached: true });
  running.add(child);
  child.once('exit', () => {
    // What the leader left behind in its group goes with it.
    killGroup(child, 'SIGKILL');
    running.delete(child);
  });
  child.once('error', () => running.delete(child));
  return child;
}

// Ends the group: `signal` to the leader (SIGTERM lets a program shut down in its
// own way), then SIGKILL to the whole group once the leader has ended or `limitMs`
// has passed. Resolves when the leader has ended.
export async function stopGroup(child: ChildProcess, signal: NodeJS.Signals = 'SIGKILL', limitMs = 10_000): Promise<void> {
  if (child.pid === undefined) return;
  if (child.exitCode !== null || child.signalCode !== null) {
    killGroup(child, 'SIGKILL');
    return;
  }
  const ended = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  if (signal === 'SIGKILL') killGroup(child, signal);
  else child.kill(signal);
  const timer = setTimeout(() => killGroup(child, 'SIGKILL'), limitMs);
  await ended;
  clearTimeout(timer);
  killGroup(child, 'SIGKILL');
}

// `count` processes that keep a core busy each, for `seconds` at the most: the loop
// counts its own time (bash's SECONDS), so it ends by itself even when nothing is
// left to stop it.
export function busyLoops(count: number, seconds: number): { stop(): Promise<void> } {
  if (!Number.isInteger(seconds) || seconds <= 0) throw new Error('busy loops need a whole number of seconds');
  const loops = Array.from({ length: count }, () =>
    spawnGroup('bash', ['-c', `while (( SECONDS < ${seconds} )); do :; done`], { stdio: 'ignore' }),
  );
  return {
    async stop() {
      await Promise.all(loops.map((loop) => stopGroup(loop)));
    },
  };
}
