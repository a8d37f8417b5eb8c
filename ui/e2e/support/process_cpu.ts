// The processes of a benchmark's program, read from /proc: the tree below a
// process, and the processor time each of them has used, so that a benchmark can
// say what a series of key presses cost each process.
import { execFile } from 'node:child_process';
import { readdir, readFile } from 'node:fs/promises';
import { promisify } from 'node:util';

// Every process below `root` (children, grandchildren, ...), with `root` itself.
export async function processTree(root: number): Promise<number[]> {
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

export async function processName(pid: number): Promise<string> {
  return (await readFile(`/proc/${pid}/comm`, 'utf8').catch(() => '?')).trim();
}

// A browser's processes share one name; the kind each one is (renderer, GPU, ...)
// is in its command line, which the browser may have rewritten as one line of
// words apart.
async function processKind(pid: number): Promise<string> {
  const words = (await readFile(`/proc/${pid}/cmdline`, 'utf8').catch(() => '')).split(/[\0 ]/);
  const kind = words.find((word) => word.startsWith('--type='))?.slice('--type='.length);
  const name = await processName(pid);
  return kind === undefined ? name : `${name} ${kind}`;
}

let ticksPerSecond: number | null = null;

// Processor time, user and system, of every thread the process has had, in ms.
async function cpuMs(pid: number): Promise<number | null> {
  ticksPerSecond ??= Number((await promisify(execFile)('getconf', ['CLK_TCK'])).stdout.trim());
  const stat = await readFile(`/proc/${pid}/stat`, 'utf8').catch(() => '');
  if (stat === '') return null;
  // utime and stime are the 12th and 13th fields after the name.
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / ticksPerSecond;
}

// The processor time of each process of a tree, by pid, with its name and kind.
export type CpuSnapshot = Map<number, { kind: string; ms: number }>;

export async function cpuSnapshot(root: number, { withRoot = true } = {}): Promise<CpuSnapshot> {
  const snapshot: CpuSnapshot = new Map();
  for (const pid of await processTree(root)) {
    if (pid === root && !withRoot) continue;
    const ms = await cpuMs(pid);
    if (ms !== null) snapshot.set(pid, { kind: await processKind(pid), ms });
  }
  return snapshot;
}

// The processor time used between two snapshots, summed by kind of process; a
// process started in between counts from nothing.
export function cpuSpent(before: CpuSnapshot, after: CpuSnapshot): Map<string, number> {
  const spent = new Map<string, number>();
  for (const [pid, { kind, ms }] of after) {
    spent.set(kind, (spent.get(kind) ?? 0) + ms - (before.get(pid)?.ms ?? 0));
  }
  return spent;
}
