// Traces of the page for the browser benchmarks: the events Chromium records while
// something runs, and the renderer's main thread among them.
import type { CDPSession } from 'playwright-core';

export interface TraceEvent {
  name: string;
  ph: string;
  pid: number;
  tid: number;
  ts: number;
  dur?: number;
  args?: { name?: string };
}

// The events of the categories recorded while `during` ran.
export async function traced(cdp: CDPSession, categories: string, during: () => Promise<void>): Promise<TraceEvent[]> {
  const events: TraceEvent[] = [];
  const collect = ({ value }: { value: unknown[] }) => events.push(...(value as TraceEvent[]));
  cdp.on('Tracing.dataCollected', collect);
  const complete = new Promise<void>((resolve) => cdp.once('Tracing.tracingComplete', () => resolve()));
  await cdp.send('Tracing.start', { categories, transferMode: 'ReportEvents' });
  try {
    await during();
  } finally {
    await cdp.send('Tracing.end');
    await complete;
    cdp.off('Tracing.dataCollected', collect);
  }
  return events;
}

// Whether an event ran on a renderer's main thread.
export function onRendererMain(events: readonly TraceEvent[]): (event: TraceEvent) => boolean {
  const threads = new Set(
    events.filter((event) => event.name === 'thread_name' && event.args?.name === 'CrRendererMain').map((event) => `${event.pid}:${event.tid}`),
  );
  return (event) => threads.has(`${event.pid}:${event.tid}`);
}

// The outermost tasks among them, in time order, none inside another one of its thread.
export function outermostTasks(events: readonly TraceEvent[]): TraceEvent[] {
  const kept: TraceEvent[] = [];
  const endOf = new Map<string, number>();
  for (const task of events.filter((event) => event.name === 'RunTask' && event.ph === 'X').sort((a, b) => a.ts - b.ts)) {
    const thread = `${task.pid}:${task.tid}`;
    if (task.ts < (endOf.get(thread) ?? -Infinity)) continue;
    kept.push(task);
    endOf.set(thread, task.ts + (task.dur ?? 0));
  }
  return kept;
}
