// Timings taken inside the page for the browser benchmark: from the arrival of
// the task list to the first painted frame that shows it, and from a j or k
// keydown to the painted frame in which the cursor has moved. "Painted" is a task
// posted from a requestAnimationFrame callback: it runs once that callback's frame
// has been rendered.
import type { Page } from 'playwright-core';

export interface LoadTiming {
  // Milliseconds from the moment the whole list_tasks reply was received.
  firstPaint: number | null;
  // Until a frame shows at least the expected number of rows or cards.
  fullPaint: number | null;
  shown: number;
}

export interface KeyTiming {
  key: string;
  ms: number;
  moved: boolean;
}

interface ProbeOptions {
  expectedShown: number;
}

interface Probe {
  loads: LoadTiming[];
  keys: KeyTiming[];
  whenKeys(count: number): Promise<void>;
  whenLoaded(count: number): Promise<void>;
}

declare global {
  interface Window {
    __frameTiming: Probe;
  }
}

// Runs in the page before its own scripts, so it sees the first fetch and every keydown.
function probe({ expectedShown }: ProbeOptions): void {
  const GIVE_UP_MS = 20_000;
  const waiters: (() => void)[] = [];
  const settle = () => waiters.splice(0).forEach((wake) => wake());
  const when = (done: () => boolean) =>
    new Promise<void>((resolve) => {
      const check = () => (done() ? resolve() : waiters.push(check));
      check();
    });
  const timing: Probe = {
    loads: [],
    keys: [],
    whenKeys: (count) => when(() => timing.keys.length >= count),
    whenLoaded: (count) => when(() => timing.loads.length >= count && timing.loads[count - 1].fullPaint !== null),
  };
  window.__frameTiming = timing;

  // Called inside a requestAnimationFrame callback: the task posted here runs once
  // the frame of that callback has been rendered.
  const whenPainted = (then: (at: number) => void) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => then(performance.now());
    channel.port2.postMessage(null);
  };
  // Rows of the list and cards of the board both carry their task's id.
  const shownCount = () => document.querySelectorAll('main [data-task-id]').length;
  const cursorId = () => document.querySelector('main [data-task-id][aria-current="true"]')?.getAttribute('data-task-id') ?? null;

  function watchLoad(arrived: number): void {
    const load: LoadTiming = { firstPaint: null, fullPaint: null, shown: 0 };
    timing.loads.push(load);
    const nextFrame = () =>
      requestAnimationFrame(() => {
        const shown = shownCount();
        if (shown > 0 && load.firstPaint === null) {
          load.firstPaint = -1;
          whenPainted((at) => (load.firstPaint = at - arrived));
        }
        if (shown >= expectedShown || performance.now() - arrived > GIVE_UP_MS) {
          load.shown = shown;
          whenPainted((at) => {
            load.fullPaint = at - arrived;
            settle();
          });
          return;
        }
        nextFrame();
      });
    nextFrame();
  }

  // The reply is read whole here, so the page's own parsing and rendering are timed.
  const pageFetch = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const response = await pageFetch(input, init);
    const body = typeof init?.body === 'string' ? init.body : '';
    if (!body.startsWith('{"cmd":"list_tasks"')) return response;
    const text = await response.text();
    watchLoad(performance.now());
    return new Response(text, { status: response.status, statusText: response.statusText, headers: response.headers });
  };

  window.addEventListener(
    'keydown',
    (event) => {
      if (event.key !== 'j' && event.key !== 'k') return;
      const before = cursorId();
      const pressed = event.timeStamp;
      const nextFrame = () =>
        requestAnimationFrame(() => {
          const moved = cursorId() !== before;
          if (!moved && performance.now() - pressed < GIVE_UP_MS) return nextFrame();
          whenPainted((at) => {
            timing.keys.push({ key: event.key, ms: at - pressed, moved });
            settle();
          });
        });
      nextFrame();
    },
    true,
  );
}

export async function installFrameTiming(page: Page, options: ProbeOptions): Promise<void> {
  await page.addInitScript(probe, options);
}

// Loads the page (goto or reload) and waits until the task list is painted in full.
export async function timePageLoad(page: Page, load: () => Promise<unknown>): Promise<LoadTiming> {
  await load();
  await page.evaluate(() => window.__frameTiming.whenLoaded(1));
  return page.evaluate(() => window.__frameTiming.loads[0]);
}

// Presses the key and waits for its frame; presses are timed one at a time.
export async function timeKeyPress(page: Page, key: string): Promise<KeyTiming> {
  const count = await page.evaluate(() => window.__frameTiming.keys.length);
  await page.keyboard.press(key);
  await page.evaluate((n) => window.__frameTiming.whenKeys(n), count + 1);
  return page.evaluate((n) => window.__frameTiming.keys[n], count);
}

export interface Summary {
  count: number;
  median: number;
  p95: number;
  max: number;
}

// Nearest-rank percentiles.
export function summarize(values: readonly number[]): Summary {
  const sorted = [...values].sort((a, b) => a - b);
  const rank = (q: number) => sorted[Math.max(0, Math.ceil(q * sorted.length) - 1)];
  return { count: sorted.length, median: rank(0.5), p95: rank(0.95), max: sorted[sorted.length - 1] };
}
