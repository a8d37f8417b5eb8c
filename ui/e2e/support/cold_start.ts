// The cold start of the page for the browser benchmark: the page opened in a browser
// context of its own each time (no cache, no compiled script kept from an earlier
// load), from the start of its navigation to the first painted frame that shows task
// cards or rows, with where that time went (from the page's commands, and from a
// trace of its main thread); and its peer, the static floor: a copy of the same
// painted document, without its scripts, served from memory with the built files it
// names and painted under the same probe.
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { chromium, type Browser, type BrowserContext } from 'playwright-core';
import { CHROMIUM, CHROMIUM_ARGS } from './app';
import { installCommandWatch } from './command_watch';
import { summarize, type Summary } from './frame_timing';
import { onRendererMain, outermostTasks, traced, type TraceEvent } from './trace_events';

export interface ColdStart {
  // From the start of the navigation to the painted frame that first shows tasks.
  painted: Summary;
  // Medians, from the start of the navigation: the page's first command sent (its
  // entry script ran), the whole reply of the task list's read in (list_tasks, or
  // list_task_summaries where the page reads those), and the painted frame.
  parts: { firstCommand: number; listTasksAnswered: number; painted: number };
}

interface ColdLoad {
  firstCommandAt: number;
  listTasksSentAt: number;
  listTasksAnsweredAt: number;
  paintedAt: number;
}

declare global {
  interface Window {
    __paintedAt: number | null;
    // The document as that frame showed it, when asked for.
    __paintedHtml: string | null;
  }
}

// The mark the probe leaves at the painted frame, for a trace of the start.
const PAINTED_MARK = 'corvanite-bench-painted';
// The binding through which the probe tells this process that frame has been painted.
const PAINTED_BINDING = '__corvaniteBenchPainted';
const PAINT_LIMIT_MS = 30_000;

// Runs in the page before its own scripts: notes when the first frame that shows
// tasks has been painted and, with `keepHtml`, the document that frame showed (its
// copy costs the frame a millisecond or so: only an open that is not timed keeps it).
function paintProbe({ keepHtml, mark, binding }: { keepHtml: boolean; mark: string; binding: string }): void {
  window.__paintedAt = null;
  window.__paintedHtml = null;
  // A task posted from a frame callback runs once that frame has been rendered.
  const nextFrame = () =>
    requestAnimationFrame(() => {
      if (document.querySelector('main [data-task-id]') === null) return nextFrame();
      const html = keepHtml ? document.documentElement.outerHTML : null;
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        window.__paintedAt = performance.now();
        window.__paintedHtml = html;
        performance.mark(mark);
        (window as unknown as Record<string, () => void>)[binding]();
      };
      channel.port2.postMessage(null);
    });
  nextFrame();
}

// The probe of the painted frame in each page of `context` (see paintProbe); the
// answer waits until the probe of its (one) page has seen that frame. The probe calls
// back through a binding, so that waiting for it runs nothing in the page: a wait
// that polls it from here has the driver load its own scripts into the page, on the
// page's main thread and in the middle of the start being timed.
async function probePaint(context: BrowserContext, keepHtml: boolean): Promise<() => Promise<void>> {
  let painted!: () => void;
  const seen = new Promise<void>((resolve) => (painted = resolve));
  await context.exposeBinding(PAINTED_BINDING, () => painted());
  await context.addInitScript(paintProbe, { keepHtml, mark: PAINTED_MARK, binding: PAINTED_BINDING });
  return async () => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error(`no frame with tasks was painted within ${PAINT_LIMIT_MS} ms`)), PAINT_LIMIT_MS);
    });
    try {
      await Promise.race([seen, limit]);
    } finally {
      clearTimeout(timer);
    }
  };
}

interface Opened {
  load: ColdLoad;
  html: string;
}

async function openCold(
  browser: Browser,
  address: string,
  savedView: unknown,
  { keepHtml = false, during }: { keepHtml?: boolean; during?: (context: BrowserContext, opened: () => Promise<void>) => Promise<void> } = {},
): Promise<Opened> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  try {
    await context.addInitScript((view) => localStorage.setItem('corvanite_app_state', JSON.stringify(view)), savedView);
    await installCommandWatch(context);
    const painted = await probePaint(context, keepHtml);
    const page = await context.newPage();
    const errors: Error[] = [];
    page.on('pageerror', (error) => errors.push(error));
    const open = async () => {
      await Promise.all([painted(), page.goto(address)]);
    };
    await (during ? during(context, open) : open());
    if (errors.length > 0) throw errors[0];
    return await page.evaluate(() => {
      const { sent } = window.__commands;
      const listTasks = sent.find((call) => call.cmd === 'list_tasks' || call.cmd === 'list_task_summaries');
      const load = {
        firstCommandAt: sent[0].at,
        listTasksSentAt: listTasks?.at ?? NaN,
        listTasksAnsweredAt: listTasks?.answeredAt ?? NaN,
        paintedAt: window.__paintedAt!,
      };
      return { load, html: window.__paintedHtml ?? '' };
    });
  } finally {
    await context.close();
  }
}

export interface ColdStartBesideFloor {
  cold: ColdStart;
  // The static floor, and the cold start over the floor of the same pair of runs.
  floor: Summary;
  ratio: Summary;
}

// Opens the page `runs` times, each in a fresh context of one browser, after one
// open that warms the browser process and the host (not counted). With `floor`, each
// open of the page follows one of its static floor (see measureStaticFloor), so that
// both see the machine as busy as it then is.
export async function measureColdStart(address: string, savedView: unknown, runs: number): Promise<ColdStart>;
export async function measureColdStart(address: string, savedView: unknown, runs: number, floor: true): Promise<ColdStartBesideFloor>;
export async function measureColdStart(address: string, savedView: unknown, runs: number, floor = false): Promise<ColdStart | ColdStartBesideFloor> {
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  let copy: StaticCopy | null = null;
  try {
    const warm = await openCold(browser, address, savedView, { keepHtml: floor });
    if (floor) {
      copy = await serveStaticCopy(address, warm.html);
      await openStatic(browser, copy.address);
    }
    const loads: ColdLoad[] = [];
    const floors: number[] = [];
    for (let run = 0; run < runs; run++) {
      if (copy) floors.push(await openStatic(browser, copy.address));
      loads.push((await openCold(browser, address, savedView)).load);
    }
    const median = (values: number[]) => summarize(values).median;
    const cold: ColdStart = {
      painted: summarize(loads.map((load) => load.paintedAt)),
      parts: {
        firstCommand: median(loads.map((load) => load.firstCommandAt)),
        listTasksAnswered: median(loads.map((load) => load.listTasksAnsweredAt)),
        painted: median(loads.map((load) => load.paintedAt)),
      },
    };
    if (!copy) return cold;
    return { cold, floor: summarize(floors), ratio: summarize(loads.map((load, run) => load.paintedAt / floors[run])) };
  } finally {
    await copy?.close();
    await browser.close();
  }
}

// The painted document without what runs: its scripts, the chunks it has the browser
// fetch beside them, and the handlers React leaves none of in the markup anyway.
function withoutScripts(html: string): string {
  return `<!doctype html>${html}`
    .replace(/<script\b[^>]*>[\s\S]*?<\/script>/g, '')
    .replace(/<link\b[^>]*rel="modulepreload"[^>]*>/g, '');
}

// The files of the host a document names (its style sheet, images), by path.
async function namedFiles(origin: URL, html: string): Promise<Map<string, { type: string; bytes: Buffer }>> {
  const files = new Map<string, { type: string; bytes: Buffer }>();
  for (const [, named] of html.matchAll(/(?:src|href)="(\/[^"]*)"/g)) {
    if (files.has(named)) continue;
    const response = await fetch(new URL(named, origin));
    files.set(named, { type: response.headers.get('content-type') ?? 'application/octet-stream', bytes: Buffer.from(await response.arrayBuffer()) });
  }
  return files;
}

interface StaticCopy {
  address: string;
  close(): Promise<void>;
}

// The static floor: what the browser takes to fetch, lay out and paint the same
// document as the page's first painted frame showed it, with the built files it
// names, when none of it has to be computed. The document (as a cold start painted
// it) is stripped of its scripts and served from memory by a server of this process,
// with the host's files it names read once beforehand; each run opens it in a
// browser context of its own under the same probe as the cold start.
async function serveStaticCopy(address: string, paintedHtml: string): Promise<StaticCopy> {
  const origin = new URL(address);
  origin.hash = '';
  const html = withoutScripts(paintedHtml);
  const files = await namedFiles(origin, html);
  const server = createServer((request, response) => {
    const path = (request.url ?? '/').split('?')[0];
    const file = files.get(path);
    if (path === '/' || path === '/index.html') {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(html);
    } else if (file) {
      response.writeHead(200, { 'Content-Type': file.type });
      response.end(file.bytes);
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    address: `http://127.0.0.1:${(server.address() as AddressInfo).port}/`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

async function openStatic(browser: Browser, address: string): Promise<number> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  try {
    const painted = await probePaint(context, false);
    const page = await context.newPage();
    await Promise.all([painted(), page.goto(address)]);
    return await page.evaluate(() => window.__paintedAt!);
  } finally {
    await context.close();
  }
}

// Where a cold start's time went, from a trace of the page's main thread, each a
// median over the traced runs in ms: the evaluation of the page's scripts (the entry
// and the page's chunk), and the parse of its chunk off the main thread before it;
// the task list's read, from its sending to its whole reply in the page; the work of
// the main thread after that reply until the painted frame (the first render, with
// its style and layout), and the style, layout and paint of the whole start; and the
// time the main thread had nothing to do before the paint.
export interface ColdStartParts {
  scriptEvaluation: number;
  backgroundParse: number;
  listRead: number;
  afterListRead: number;
  style: number;
  layout: number;
  paint: number;
  mainThreadIdle: number;
  painted: number;
}

const sumOf = (events: TraceEvent[], names: string[]) =>
  events.filter((event) => names.includes(event.name)).reduce((total, event) => total + (event.dur ?? 0) / 1000, 0);

function partsOf(events: TraceEvent[], load: ColdLoad): ColdStartParts {
  const onMain = onRendererMain(events);
  const painted = events.find((event) => event.name === PAINTED_MARK && onMain(event));
  if (!painted) throw new Error('the trace has no painted frame');
  // The page's clock (ms from the navigation) in the trace's (µs): the painted mark is at both.
  const at = (pageMs: number) => painted.ts - (load.paintedAt - pageMs) * 1000;
  const start = at(0);
  const main = events.filter((event) => onMain(event) && event.ph === 'X' && event.ts >= start && event.ts < painted.ts);
  const tasks = outermostTasks(main);
  const busyBetween = (from: number, to: number) =>
    tasks.reduce((total, task) => total + Math.max(0, Math.min(task.ts + (task.dur ?? 0), to) - Math.max(task.ts, from)) / 1000, 0);
  return {
    scriptEvaluation: sumOf(main, ['v8.evaluateModule', 'EvaluateScript']),
    backgroundParse: sumOf(
      events.filter((event) => !onMain(event) && event.ts >= start && event.ts < painted.ts),
      ['v8.parseOnBackground'],
    ),
    listRead: load.listTasksAnsweredAt - load.listTasksSentAt,
    afterListRead: busyBetween(at(load.listTasksAnsweredAt), painted.ts),
    style: sumOf(main, ['UpdateLayoutTree']),
    layout: sumOf(main, ['Layout']),
    paint: sumOf(main, ['PrePaint', 'Paint', 'Layerize']),
    mainThreadIdle: load.paintedAt - busyBetween(start, painted.ts),
    painted: load.paintedAt,
  };
}

// Opens the page cold `runs` times with its main thread traced, after one open that
// warms the browser and the host; the medians of where the time went.
export async function traceColdStart(address: string, savedView: unknown, runs: number): Promise<ColdStartParts> {
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  try {
    await openCold(browser, address, savedView);
    const all: ColdStartParts[] = [];
    for (let run = 0; run < runs; run++) {
      let events: TraceEvent[] = [];
      const opened = await openCold(browser, address, savedView, {
        during: async (context, open) => {
          const cdp = await context.newCDPSession(context.pages()[0]);
          events = await traced(cdp, 'devtools.timeline,disabled-by-default-devtools.timeline,blink.user_timing,v8.execute', open);
          await cdp.detach();
        },
      });
      all.push(partsOf(events, opened.load));
    }
    const median = (part: keyof ColdStartParts) => summarize(all.map((parts) => parts[part])).median;
    return Object.fromEntries((Object.keys(all[0]) as (keyof ColdStartParts)[]).map((part) => [part, median(part)])) as unknown as ColdStartParts;
  } finally {
    await browser.close();
  }
}
