// The cold start of the page for the browser benchmark: the page opened in a browser
// context of its own each time (no cache, no compiled script kept from an earlier
// load), from the start of its navigation to the first painted frame that shows task
// cards or rows, with where that time went; and its peer, the page's own files
// fetched from the same host.
import { chromium, type Browser } from 'playwright-core';
import { CHROMIUM, CHROMIUM_ARGS } from './app';
import { installCommandWatch } from './command_watch';
import { summarize, type Summary } from './frame_timing';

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
  listTasksAnsweredAt: number;
  paintedAt: number;
}

declare global {
  interface Window {
    __paintedAt: number | null;
  }
}

// Runs in the page before its own scripts: notes when the first frame that shows
// tasks has been painted.
function paintProbe(): void {
  window.__paintedAt = null;
  // A task posted from a frame callback runs once that frame has been rendered.
  const nextFrame = () =>
    requestAnimationFrame(() => {
      if (document.querySelector('main [data-task-id]') === null) return nextFrame();
      const channel = new MessageChannel();
      channel.port1.onmessage = () => (window.__paintedAt = performance.now());
      channel.port2.postMessage(null);
    });
  nextFrame();
}

async function openCold(browser: Browser, address: string, savedView: unknown): Promise<ColdLoad> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  try {
    await context.addInitScript((view) => localStorage.setItem('corvanite_app_state', JSON.stringify(view)), savedView);
    await installCommandWatch(context);
    await context.addInitScript(paintProbe);
    const page = await context.newPage();
    const errors: Error[] = [];
    page.on('pageerror', (error) => errors.push(error));
    await page.goto(address);
    await page.waitForFunction(() => window.__paintedAt !== null, null, { timeout: 30_000 });
    if (errors.length > 0) throw errors[0];
    return await page.evaluate(() => {
      const { sent } = window.__commands;
      const listTasks = sent.find((call) => call.cmd === 'list_tasks' || call.cmd === 'list_task_summaries');
      return { firstCommandAt: sent[0].at, listTasksAnsweredAt: listTasks?.answeredAt ?? NaN, paintedAt: window.__paintedAt! };
    });
  } finally {
    await context.close();
  }
}

// Opens the page `runs` times, each in a fresh context of one browser, after one
// open that warms the browser process and the host (not counted).
export async function measureColdStart(address: string, savedView: unknown, runs: number): Promise<ColdStart> {
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  try {
    await openCold(browser, address, savedView);
    const loads: ColdLoad[] = [];
    for (let run = 0; run < runs; run++) loads.push(await openCold(browser, address, savedView));
    const median = (values: number[]) => summarize(values).median;
    return {
      painted: summarize(loads.map((load) => load.paintedAt)),
      parts: {
        firstCommand: median(loads.map((load) => load.firstCommandAt)),
        listTasksAnswered: median(loads.map((load) => load.listTasksAnsweredAt)),
        painted: median(loads.map((load) => load.paintedAt)),
      },
    };
  } finally {
    await browser.close();
  }
}

// The peer: the page's document and every script and style sheet it names, fetched
// from the host at once, as the browser must have them before it draws anything.
export async function measureStaticFetch(address: string, runs: number): Promise<Summary> {
  const url = new URL(address);
  url.hash = '';
  const fetchAll = async () => {
    const html = await (await fetch(url)).text();
    const named = [...html.matchAll(/(?:src|href)="(\/[^"]+\.(?:js|css))"/g)].map((match) => new URL(match[1], url));
    await Promise.all(named.map(async (file) => (await fetch(file)).arrayBuffer()));
  };
  await fetchAll();
  const times = [];
  for (let run = 0; run < runs; run++) {
    const started = performance.now();
    await fetchAll();
    times.push(performance.now() - started);
  }
  return summarize(times);
}
