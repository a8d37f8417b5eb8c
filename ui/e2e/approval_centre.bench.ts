// The browser benchmark of the tool approval centre (run by `make bench`): how long
// the centre takes to open on a waiting call, from the keydown of "a" to the painted
// frame that shows the call on its card, and the longest task of the page's main
// thread meanwhile; and, as each call arrives, the longest such task until it is
// listed; and for a call read from the back end, its opening as soon as it is listed,
// while the page reads it through, and the time from its post until all of it was
// read and it can be allowed. Calls posted as the stand-in agent's hook posts them,
// through the browser host: a small command beside the largest the back end sends the page whole (as
// many runs of hidden characters as fit, or as many lines), a command of 2,000,000
// zero-width characters, and the largest call that can arrive (a tool input of 8 MiB).
// It prints the figures with the machine's load; it fails only when a measurement
// could not be taken.
import { readFile } from 'node:fs/promises';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startApprovalSession, type ApprovalSession } from './support/approval_session';
import { benchTable, type BenchRow } from './support/bench_table';
import { summarize } from './support/frame_timing';

// CORVANITE_BENCH_OPENS sets fewer opens, and CORVANITE_BENCH_CALLS the first so many
// calls only, for a quick look (or a build whose centre takes minutes to open).
const TIMED_OPENS = Number(process.env.CORVANITE_BENCH_OPENS ?? 8);
const WARM_UP_OPENS = TIMED_OPENS > 1 ? 1 : 0;
const OPEN_TARGET_MS = 100;
// The bound of a hook's tool input, as JSON, and what a command's takes beside it.
const TOOL_INPUT_BYTES = 8 << 20;
const COMMAND_FRAME_BYTES = 14;
const CARD_BYTES = 256 << 10;
const ZERO_WIDTH = '\u200b';

interface Call {
  name: string;
  command: () => string;
}

const CALLS: Call[] = [
  { name: 'a small command', command: () => 'npm test -- --watch=false' },
  { name: 'sent whole: 256 KiB, every other hidden', command: () => `a${ZERO_WIDTH}`.repeat(Math.floor((CARD_BYTES - 1024) / 4)) },
  { name: 'sent whole: 256 KiB of line breaks', command: () => 'echo' + '\n'.repeat(CARD_BYTES - 1024) },
  { name: '2,000,000 zero-width characters', command: () => 'echo ' + ZERO_WIDTH.repeat(2_000_000) },
  { name: 'the largest call: a tool input of 8 MiB', command: () => ZERO_WIDTH.repeat(Math.floor((TOOL_INPUT_BYTES - COMMAND_FRAME_BYTES) / 3)) },
];

interface PageTiming {
  ms: number;
  longestTask: number;
}

declare global {
  interface Window {
    __longTasks: { start: number; duration: number }[];
    __opened: Promise<{ pressed: number; painted: number }>;
  }
}

// Watches the main thread's long tasks (50 ms or more) from page start.
async function watchLongTasks(page: Page): Promise<void> {
  await page.evaluate(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__longTasks.push({ start: entry.startTime, duration: entry.duration });
    }).observe({ type: 'longtask', buffered: true });
  });
}

const longestSince = (page: Page, since: number) =>
  page.evaluate((from) => Math.max(0, ...window.__longTasks.filter((task) => task.start + task.duration >= from).map((task) => task.duration)), since);

// Presses "a" with the centre closed and waits, frame by frame, for the card to show
// the call: its first box's text, or the first part of a large call's whole text.
async function timeOpen(page: Page): Promise<PageTiming> {
  // The watch is set before the key is pressed.
  await page.evaluate(() => {
    window.__opened = new Promise((resolve) => {
      window.addEventListener(
        'keydown',
        (event) => {
          const pressed = event.timeStamp;
          const frame = () =>
            requestAnimationFrame(() => {
              const box = document.querySelector('[role="dialog"] [aria-label="Selected request"] pre');
              if (!box || (box.textContent ?? '') === '' || box.textContent === 'Reading…') return frame();
              const channel = new MessageChannel();
              channel.port1.onmessage = () => resolve({ pressed, painted: performance.now() });
              channel.port2.postMessage(null);
            });
          frame();
        },
        { capture: true, once: true },
      );
    });
  });
  await page.keyboard.press('a');
  const { pressed, painted } = await page.evaluate(() => window.__opened);
  return { ms: painted - pressed, longestTask: await longestSince(page, pressed) };
}

// With the centre open on a call read from the back end: the time from the call's
// post (the page's clock) until its Allow button can be used; none for a call sent
// whole. The page reads such a call through from its arrival, open or not.
async function timeReadThrough(session: ApprovalSession, posted: number): Promise<number | null> {
  const { page } = session.app;
  if ((await session.card.getByRole('group', { name: 'Whole call' }).count()) === 0) return null;
  await expect.poll(() => session.card.getByRole('button', { name: /^Allow a/ }).isEnabled(), { timeout: 120_000, interval: 5 }).toBe(true);
  return (await page.evaluate(() => performance.now())) - posted;
}

describe('the approval centre, opened on calls of every size', () => {
  let session: ApprovalSession;
  const rows: BenchRow[] = [];
  const loads: string[] = [];

  beforeAll(async () => {
    session = await startApprovalSession('Bench', 'BEN');
    await watchLongTasks(session.app.page);
  });
  afterAll(async () => {
    await session?.app.stop();
    console.log(`\n${benchTable('Tool approval centre (ms)', rows)}\nload (1, 5, 15 min): ${loads.join(' | ')}\n`);
  });

  it('opens on each within its target, beside a small command in the same run', async () => {
    const { page } = session.app;
    for (const call of CALLS.slice(0, Number(process.env.CORVANITE_BENCH_CALLS ?? CALLS.length))) {
      const body = { hook_event_name: 'PreToolUse', tool_name: 'Bash', tool_input: { command: call.command() }, cwd: session.worktree };
      const posted = await page.evaluate(() => performance.now());
      const reply = session.hooks.post(body).catch((error: unknown) => String(error));
      // Listed in the sidebar: the centre stays closed until it is timed.
      const listed = page.getByRole('region', { name: 'Needs Attention' }).getByText('Approve');
      await expect.poll(() => listed.count(), { timeout: 120_000 }).toBe(1);
      const arrival = await longestSince(page, posted);
      const firstRow = rows.length;
      // Opened as soon as it is listed, while a large call is still read through.
      const atArrival = await timeOpen(page);
      const readThrough = await timeReadThrough(session, posted);
      await page.keyboard.press('Escape');
      await session.centre.waitFor({ state: 'detached' });
      const opens: PageTiming[] = [];
      for (let i = 0; i < WARM_UP_OPENS + TIMED_OPENS; i++) {
        const timing = await timeOpen(page);
        if (i >= WARM_UP_OPENS) opens.push(timing);
        await page.keyboard.press('Escape');
        await session.centre.waitFor({ state: 'detached' });
      }
      await page.keyboard.press('a');
      await session.card.waitFor();
      await page.keyboard.press('d');
      expect(await reply).toContain('"permissionDecision":"deny"');
      await page.keyboard.press('Escape');
      await session.centre.waitFor({ state: 'detached' });
      await expect.poll(() => listed.count()).toBe(0);
      rows.push({ name: `open: ${call.name}`, figures: summarize(opens.map((open) => open.ms)), worst: 'max', target: OPEN_TARGET_MS });
      rows.push({ name: `  longest task`, figures: summarize(opens.map((open) => open.longestTask)), worst: 'max', target: null });
      rows.push({ name: `  arrival's longest task`, figures: summarize([arrival]), worst: 'max', target: null });
      rows.push({ name: `  open as it is listed`, figures: summarize([atArrival.ms]), worst: 'max', target: OPEN_TARGET_MS });
      if (readThrough !== null) {
        rows.push({ name: `  post to Allow, read through`, figures: summarize([readThrough]), worst: 'max', target: null });
      }
      loads.push((await readFile('/proc/loadavg', 'utf8')).split(' ').slice(0, 3).join(' '));
      // Each call's figures as they come, for a run cut short.
      process.stderr.write(`${benchTable(call.name, rows.slice(firstRow))}\nload: ${loads[loads.length - 1]}\n`);
    }
  });
});
