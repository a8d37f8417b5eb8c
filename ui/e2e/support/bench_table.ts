// The table the browser benchmarks print: one line per figure with its runs, median,
// worst case and target, and a verdict where there is a target; and the machine's load
// to print beside the figures.
import { readFile } from 'node:fs/promises';
import type { Summary } from './frame_timing';

// The load averages of the last 1, 5 and 15 minutes, as /proc/loadavg has them.
export async function loadAverage(): Promise<string> {
  return (await readFile('/proc/loadavg', 'utf8')).split(' ').slice(0, 3).join(' ');
}

export interface BenchRow {
  name: string;
  figures: Summary;
  // The worst case shown and held against the target.
  worst: 'p95' | 'max';
  // None for a figure shown beside the others, a peer say.
  target: number | null;
  unit?: string;
  // Only the median is held against the target (a figure of few runs).
  medianOnly?: boolean;
}

const NAME_WIDTH = 46;

function line(row: BenchRow): string {
  const { figures, worst, target, unit = 'ms' } = row;
  const over = target !== null && (figures.median > target || (!row.medianOnly && figures[worst] > target));
  const verdict = target === null ? '' : over ? '  OVER' : '  ok';
  return [
    row.name.padEnd(NAME_WIDTH),
    String(figures.count).padStart(5),
    figures.median.toFixed(1).padStart(9),
    figures[worst].toFixed(1).padStart(9),
    ` ${worst}`.padStart(5),
    (target === null ? '-' : `${Number.isInteger(target) ? target : target.toFixed(1)} ${unit}`).padStart(9),
    verdict,
  ].join('');
}

// The heading names the table and, in brackets, the unit of most of its figures.
export function benchTable(heading: string, rows: readonly BenchRow[]): string {
  const header = [
    heading.padEnd(NAME_WIDTH),
    'runs'.padStart(5),
    'median'.padStart(9),
    'worst'.padStart(9),
    ''.padStart(5),
    'target'.padStart(9),
  ].join('');
  return [header, ...rows.map(line)].join('\n');
}

// Processor time by process (rows) for each of a few runs (columns), in ms.
export function cpuTable(heading: string, runs: readonly { name: string; spent: ReadonlyMap<string, number> }[]): string {
  const processes = [...new Set(runs.flatMap((run) => [...run.spent.keys()]))].sort();
  const header = [heading.padEnd(NAME_WIDTH), ...runs.map((run) => run.name.padStart(11))].join('');
  const lines = processes.map((name) =>
    [`  ${name}`.padEnd(NAME_WIDTH), ...runs.map((run) => (run.spent.get(name) ?? 0).toFixed(1).padStart(11))].join(''),
  );
  return [header, ...lines].join('\n');
}
