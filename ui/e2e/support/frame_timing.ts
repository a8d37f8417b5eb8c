// Timings taken inside the page for the browser benchmark: from the arrival of
// the task list to the first painted frame that shows it, from a j or k keydown to
// the painted frame in which the cursor has moved (or from a letter typed into a
// field to the frame that shows it), and from the Enter that commits
// a new title in the detail to the painted frame that shows the renamed task, with
// the commands the page sent for it and the time of the last answer. "Painted" is a task posted from a
// requestAnimationFrame callback: it runs once that callback's frame has been
// rendered.
import type { Page } from 'playwright-core';
import { installCommandWatch } from './command_watch';

export interface LoadTiming {
  // Milliseconds from the moment the whole reply of the task list's read was received.
  firstPaint: number | null;
  // Until a frame shows at least the expected number of rows or cards.
  fullPaint: number | null;
  shown: number;
}

export interface KeyTiming {
  key: string;
  ms: number;
  // The cursor moved, or the field's text changed, by the frame timed.
  changed: boolean;
}

export interface EditTiming {
  // Until the renamed task shows in a part of the page drawn from the store (the branch chip).
  ms: number;
  // Until the last answer of those commands.
  settledMs: number;
  // The edit's own command (the first one sent), from its call to its whole reply
  // in the page: the share of the back end and of the way there.
  replyMs: number;
  // Every command the page sent from the keydown until it had nothing in flight.
  commands: string[];
  // The same commands with the times they were sent and answered, from the keydown.
  timeline: CommandTime[];
}

export interface CommandTime {
  cmd: string;
  sentMs: number;
  answeredMs: number;
}

interface ProbeOptions {
  expectedShown: number;
}

// What a title edit is waited for: its text in the branch chip.
interface EditWatch {
  branchText: string;
}

interface Probe {
  loads: LoadTiming[];
  keys: KeyTiming[];
  edits: { pressed: number; ms: number | null }[];
  watch: EditWatch | null;
  whenKeys(count: number): Promise<void>;
  whenLoaded(count: number): Promise<void>;
  whenEdited(count: number): Promise<void>;
}

declare global {
  interface Window {
    __frameTiming: Probe;
  }
}

// Runs in the page before its own scripts, after the command watch, so it sees the
// first command and every keydown.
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
    edits: [],
    watch: null,
    whenKeys: (count) => when(() => timing.keys.length >= count),
    whenLoaded: (count) => when(() => timing.loads.length >= count && timing.loads[count - 1].fullPaint !== null),
    whenEdited: (count) => when(() => timing.edits.length >= count && (timing.edits[count - 1].ms ?? -1) >= 0),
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

  // Once the whole reply of the task list's read is in (list_tasks, or its summaries
  // where the page reads those), the page's own reading, parsing and rendering of it
  // are timed.
  window.__commands.onAnswered.push((call) => {
    if (call.cmd === 'list_tasks' || call.cmd === 'list_task_summaries') watchLoad(call.answeredAt!);
  });

  // Enter in the title field of the detail commits the title being watched for.
  window.addEventListener(
    'keydown',
    (event) => {
      const watch = timing.watch;
      const inTitle = event.target instanceof HTMLInputElement && event.target.getAttribute('aria-label') === 'Task title';
      if (event.key !== 'Enter' || watch === null || !inTitle) return;
      timing.watch = null;
      const edit = { pressed: event.timeStamp, ms: null as number | null };
      timing.edits.push(edit);
      const shown = () => document.querySelector('main [aria-label^="Branch "]')?.textContent?.includes(watch.branchText) === true;
      const nextFrame = () =>
        requestAnimationFrame(() => {
          if (!shown() && performance.now() - edit.pressed < GIVE_UP_MS) return nextFrame();
          edit.ms = -1;
          whenPainted((at) => {
            edit.ms = at - edit.pressed;
            settle();
          });
        });
      nextFrame();
    },
    true,
  );

  // A j or k outside a field moves the cursor; a letter typed into a field changes its text.
  window.addEventListener(
    'keydown',
    (event) => {
      const field = event.target instanceof HTMLInputElement ? event.target : null;
      if (field === null && event.key !== 'j' && event.key !== 'k') return;
      if (field !== null && event.key.length !== 1) return;
      const shownNow = field !== null ? () => field.value : cursorId;
      const before = shownNow();
      const pressed = event.timeStamp;
      const nextFrame = () =>
        requestAnimationFrame(() => {
          const changed = shownNow() !== before;
          if (!changed && performance.now() - pressed < GIVE_UP_MS) return nextFrame();
          whenPainted((at) => {
            timing.keys.push({ key: event.key, ms: at - pressed, changed });
            settle();
          });
        });
      nextFrame();
    },
    true,
  );
}

export async function installFrameTiming(page: Page, options: ProbeOptions): Promise<void> {
  await installCommandWatch(page);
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

// Types a new title into the open detail's title field and commits it with Enter;
// resolves once the page shows the rename and has no command in flight.
export async function timeTitleEdit(page: Page, title: string, branchText: string): Promise<EditTiming> {
  const field = page.getByLabel('Task title');
  await field.fill(title);
  const count = await page.evaluate((watch) => {
    window.__frameTiming.watch = watch;
    return window.__frameTiming.edits.length;
  }, { branchText });
  await field.press('Enter');
  await page.evaluate((n) => window.__frameTiming.whenEdited(n), count + 1);
  // Late commands (a list reload a view asks for) belong to the edit too.
  await page.waitForFunction(() => window.__commands.inFlight === 0);
  await page.waitForTimeout(QUIET_MS);
  await page.waitForFunction(() => window.__commands.inFlight === 0);
  return page.evaluate((n) => {
    const { edits } = window.__frameTiming;
    const { sent } = window.__commands;
    const edit = edits[n];
    // The sync indicator asks on a timer of its own, whatever the page does.
    const own = sent.filter((entry) => entry.at >= edit.pressed && entry.cmd !== 'get_sync_status');
    const settledAt = Math.max(...own.map((entry) => entry.answeredAt ?? Infinity));
    const replyMs = (own[0].answeredAt ?? Infinity) - own[0].at;
    const timeline = own.map((entry) => ({
      cmd: entry.cmd,
      sentMs: entry.at - edit.pressed,
      answeredMs: (entry.answeredAt ?? Infinity) - edit.pressed,
    }));
    return { ms: edit.ms!, settledMs: settledAt - edit.pressed, replyMs, commands: own.map((entry) => entry.cmd), timeline };
  }, count);
}

// How long the page must stay without a new command before an edit counts as done.
const QUIET_MS = 300;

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
