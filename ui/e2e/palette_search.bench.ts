// The browser benchmark of the command palette's "Jump to task" and of the "/" search
// (run by `make bench`, not by `make test`), on projects of realistic tasks (a title, a
// state, a description of 1,500 characters and six comments of 1,200) that came in
// through the sync import, at 5,000 and 50,000 tasks, each beside a project of one
// task in the same host and page, as a floor: from the key to the painted frame that
// shows its result (timed from the key itself, not from a modifier held with it), the
// palette opened (Control+K), its jump page opened (Enter on "Jump to task…"), a key typed into the jump page's field, the search opened ("/"),
// and a key typed into its field (to the frame that shows that query's results, which
// after a moment may be a search still under way, shown as it goes, and to the frame
// that shows its first screen of results or all it will find).
// Keys are typed one at a time, each once the one before has painted, a realistic
// pause apart; the texts typed are a phrase the tasks hold, a word none holds, and a
// task's key. It prints the figures, the ratio to the floor, the page's heap (after a
// collection) before and after the keys, and the machine's load; it fails only when
// a measurement could not be taken.
//
// Alone: `cd ui && CORVANITE_BIN=$PWD/../build/corvanite npm run bench -- palette_search`
// (BENCH_SEARCH_SIZES=5000 for the smaller project only). The data directories are
// made under TMPDIR: the 50,000-task project takes about 1.5 GB.
import { readFile } from 'node:fs/promises';
import type { CDPSession } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { launchApp, type AppSession } from './support/app';
import { benchTable, type BenchRow } from './support/bench_table';
import { summarize, type Summary } from './support/frame_timing';
import { importProject, seedCloud } from './support/imported_project';
import { REALISTIC_TEXTS } from './support/seed_project';

const SIZES = (process.env.BENCH_SEARCH_SIZES ?? '5000,50000').split(',').map(Number);
const OPEN_RUNS = 7;
const KEY_TARGET_MS = 50;
const KEY_WORST_TARGET_MS = 100;
const FRAME_MS = 16.7;
// Between keys, as a person types.
const TYPING_PAUSE_MS = 120;
const GIVE_UP_MS = 20_000;
// A phrase the tasks' texts hold, a word none holds, another phrase.
const SEARCHED = ['handler reply', 'oauth', 'cache reads'];

type Check = 'palette-open' | 'jump-open' | 'jump-text' | 'search-open' | 'search-query';

declare global {
  interface Window {
    __keyPainted: Promise<number> | null;
    // For a search key: to the frame that shows its first screen of results (or all
    // it will find), where the first painted frame may show a search still under way.
    __keySettled: Promise<number> | null;
    // How long after its time stamp each timed key reached the page's handlers: the
    // browser's part of the figure, which the page cannot shorten.
    __keyHandedOver: number[] | undefined;
  }
}



// Arms the page: the next keydown is timed to the painted frame in which `check`
// holds ("painted": a task posted from a frame callback runs once that frame has
// been rendered), and a search key also to the frame that shows it settled.
function armKey({ check, expected, giveUpMs }: { check: Check; expected: string; giveUpMs: number }): void {
  const holds = (): boolean => {
    switch (check) {
      case 'palette-open':
        return document.querySelector('[role="dialog"] input[placeholder^="Type a command"]') !== null;
      case 'jump-open':
        return document.querySelector('[role="listbox"][aria-label="Tasks"] [role="option"]') !== null;
      case 'jump-text':
        return (document.querySelector('input[placeholder="Jump to task…"]') as HTMLInputElement | null)?.value === expected;
      case 'search-open':
        return document.querySelector('input[aria-label="Search tasks"]') !== null;
      case 'search-query':
        return document.querySelector('[data-search-query]')?.getAttribute('data-search-query') === expected;
    }
  };
  const settled = () => holds() && document.querySelector('[data-search-query]')?.getAttribute('data-search-settled') === 'true';
  const modifiers = ['Control', 'Meta', 'Shift', 'Alt'];
  const timed = (pressedAt: () => number | null, done: () => boolean, what: string) =>
    new Promise<number>((resolve, reject) => {
      const frame = () =>
        requestAnimationFrame(() => {
          const pressed = pressedAt()!;
          if (!done()) {
            if (performance.now() - pressed > giveUpMs) reject(new Error(`no frame showed ${what} ${expected}`));
            else frame();
            return;
          }
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve(performance.now() - pressed);
          channel.port2.postMessage(null);
        });
      frame();
    });
  let pressed: number | null = null;
  let started: () => void = () => {};
  const keyDown = new Promise<void>((resolve) => (started = resolve));
  const onKey = (event: KeyboardEvent) => {
    if (modifiers.includes(event.key)) return;
    (window.__keyHandedOver ??= []).push(performance.now() - event.timeStamp);
    window.removeEventListener('keydown', onKey, true);
    pressed = event.timeStamp;
    started();
  };
  window.addEventListener('keydown', onKey, true);
  window.__keyPainted = keyDown.then(() => timed(() => pressed, holds, check));
  window.__keySettled = check === 'search-query' ? keyDown.then(() => timed(() => pressed, settled, 'settled')) : null;
}

// The key's time to its painted frame; what of it the browser took to hand the key
// over goes to `handedOver`.
async function timeKey(app: AppSession, key: string, check: Check, expected = '', handedOver: number[] = [], settledTimes: number[] = []): Promise<number> {
  await app.page.evaluate(armKey, { check, expected, giveUpMs: GIVE_UP_MS });
  await app.page.keyboard.press(key);
  const painted = await app.page.evaluate(() => window.__keyPainted!);
  const settled = await app.page.evaluate(() => window.__keySettled);
  if (settled !== null) settledTimes.push(settled);
  handedOver.push(...(await app.page.evaluate(() => window.__keyHandedOver!.splice(0))));
  return painted;
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const load = async () => (await readFile('/proc/loadavg', 'utf8')).split(' ').slice(0, 3).join(' ');

async function heapMb(cdp: CDPSession): Promise<number> {
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = (await cdp.send('Runtime.getHeapUsage')) as { usedSize: number };
  return usedSize / 1024 / 1024;
}

// Each letter of `text` typed into the focused field, timed to its check.
async function typeTimed(app: AppSession, text: string, check: Check, expectedOf: (typed: string) => string, settled: number[] = []): Promise<number[]> {
  const times: number[] = [];
  for (let at = 1; at <= text.length; at++) {
    const key = text[at - 1] === ' ' ? 'Space' : text[at - 1];
    times.push(await timeKey(app, key, check, expectedOf(text.slice(0, at)), [], settled));
    await pause(TYPING_PAUSE_MS);
  }
  return times;
}

async function clearField(app: AppSession): Promise<void> {
  await app.page.keyboard.press('Control+a');
  await app.page.keyboard.press('Backspace');
  await pause(TYPING_PAUSE_MS);
}

interface ProjectFigures {
  tasks: number;
  paletteOpen: Summary;
  paletteHandedOver: Summary;
  // Each opening less the browser's hand-over of its key: the page's own part.
  paletteOpenInPage: Summary;
  jumpOpen: Summary;
  jumpKeys: Summary;
  searchOpen: Summary;
  searchHandedOver: Summary;
  searchKeys: Summary;
  searchKeysSettled: Summary;
  heapBeforeMb: number;
  heapAfterJumpMb: number;
  heapAfterSearchMb: number;
  load: string;
}

async function openProject(app: AppSession, projectId: string): Promise<void> {
  const view = { currentProjectId: projectId, selectedTaskId: null, uiMode: 'list', viewMode: 'list', filters: {} };
  await app.page.evaluate((state) => localStorage.setItem('corvanite_app_state', JSON.stringify(state)), view);
  await app.page.reload();
  await app.page.locator('main [data-task-id]').first().waitFor({ timeout: 120_000 });
  // What follows the first paint (the code tree, the parts loaded when idle) is over.
  await pause(3_000);
  await app.page.locator('body').click({ position: { x: 1, y: 1 } });
}

async function measureProject(app: AppSession, cdp: CDPSession, projectId: string, tasks: number, keyText: string): Promise<ProjectFigures> {
  await openProject(app, projectId);
  const startLoad = await load();
  const heapBeforeMb = await heapMb(cdp);
  const paletteOpen: number[] = [];
  const paletteHandedOver: number[] = [];
  const jumpOpen: number[] = [];
  for (let run = 0; run < OPEN_RUNS; run++) {
    paletteOpen.push(await timeKey(app, 'Control+k', 'palette-open', '', paletteHandedOver));
    await pause(TYPING_PAUSE_MS);
    // "Jump to task…" is the first entry, highlighted at the opening.
    jumpOpen.push(await timeKey(app, 'Enter', 'jump-open'));
    await app.page.keyboard.press('Escape');
    await pause(TYPING_PAUSE_MS);
  }
  // The jump page's keys: a task's key, then words of the titles.
  await app.page.keyboard.press('Control+k');
  await pause(TYPING_PAUSE_MS);
  await app.page.keyboard.press('Enter');
  await app.page.locator('input[placeholder="Jump to task…"]').waitFor();
  const jumpKeys = await typeTimed(app, keyText, 'jump-text', (typed) => typed);
  await clearField(app);
  jumpKeys.push(...(await typeTimed(app, 'feature 42 case', 'jump-text', (typed) => typed)));
  const heapAfterJumpMb = await heapMb(cdp);
  await app.page.keyboard.press('Escape');
  await pause(TYPING_PAUSE_MS);

  const searchOpen: number[] = [];
  const searchHandedOver: number[] = [];
  for (let run = 0; run < OPEN_RUNS; run++) {
    searchOpen.push(await timeKey(app, '/', 'search-open', '', searchHandedOver));
    await app.page.keyboard.press('Escape');
    await pause(TYPING_PAUSE_MS);
  }
  await app.page.keyboard.press('/');
  await app.page.locator('input[aria-label="Search tasks"]').waitFor();
  const searchKeys: number[] = [];
  const searchKeysSettled: number[] = [];
  for (const text of SEARCHED) {
    searchKeys.push(...(await typeTimed(app, text, 'search-query', (typed) => typed.trim().toLowerCase(), searchKeysSettled)));
    await clearField(app);
  }
  const heapAfterSearchMb = await heapMb(cdp);
  await app.page.keyboard.press('Escape');
  return {
    tasks,
    paletteOpen: summarize(paletteOpen),
    paletteHandedOver: summarize(paletteHandedOver),
    paletteOpenInPage: summarize(paletteOpen.map((time, run) => time - paletteHandedOver[run])),
    jumpOpen: summarize(jumpOpen),
    jumpKeys: summarize(jumpKeys),
    searchOpen: summarize(searchOpen),
    searchHandedOver: summarize(searchHandedOver),
    searchKeys: summarize(searchKeys),
    searchKeysSettled: summarize(searchKeysSettled),
    heapBeforeMb,
    heapAfterJumpMb,
    heapAfterSearchMb,
    load: `${startLoad} → ${await load()}`,
  };
}

// The frame interval of the page, as the smallest step any key can take to paint.
async function frameMs(app: AppSession): Promise<Summary> {
  const gaps = await app.page.evaluate(
    () =>
      new Promise<number[]>((resolve) => {
        const times: number[] = [];
        const step = (at: number) => {
          times.push(at);
          if (times.length > 60) resolve(times.slice(1).map((time, index) => time - times[index]));
          else requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
  );
  return summarize(gaps);
}

const ratio = (figure: Summary, floor: Summary) => `${(figure.median / floor.median).toFixed(2)}×`;

describe('the palette and the search on large realistic projects', () => {
  it('prints the open and key-to-painted times beside a one-task project', async () => {
    const app = await launchApp();
    const results: { large: ProjectFigures; floor: ProjectFigures; importMs: number }[] = [];
    let frame: Summary;
    try {
      const cdp = await app.context.newCDPSession(app.page);
      const floorCloud = await seedCloud(1, REALISTIC_TEXTS);
      const floorId = await importProject(app, floorCloud, 'One task', 'ONE', 1);
      frame = await frameMs(app);
      for (const [index, size] of SIZES.entries()) {
        const cloud = await seedCloud(size, REALISTIC_TEXTS);
        const started = performance.now();
        const key = `RE${'ABCDEFGH'[index]}`;
        const projectId = await importProject(app, cloud, `Realistic ${size}`, key, size);
        const importMs = performance.now() - started;
        await cloud.close();
        // The floor is measured after the large project, in the same page and host.
        const large = await measureProject(app, cdp, projectId, size, `${key}-${Math.floor(size / 3)}`);
        const floor = await measureProject(app, cdp, floorId, 1, 'ONE-1');
        results.push({ large, floor, importMs });
      }
      await floorCloud.close();
      expect(app.pageErrors).toEqual([]);
    } finally {
      await app.stop();
    }

    const lines: string[] = [''];
    for (const { large, floor, importMs } of results) {
      const rows: BenchRow[] = [
        { name: `palette open (Control+K), ${large.tasks} tasks`, figures: large.paletteOpen, worst: 'max', target: FRAME_MS, medianOnly: true },
        { name: '  the same, one-task project', figures: floor.paletteOpen, worst: 'max', target: null },
        { name: '  from the page receiving the key', figures: large.paletteOpenInPage, worst: 'max', target: FRAME_MS, medianOnly: true },
        { name: '  the same, one-task project', figures: floor.paletteOpenInPage, worst: 'max', target: null },
        { name: `jump page open (Enter), ${large.tasks} tasks`, figures: large.jumpOpen, worst: 'max', target: FRAME_MS, medianOnly: true },
        { name: '  the same, one-task project', figures: floor.jumpOpen, worst: 'max', target: null },
        { name: `jump page key to painted, ${large.tasks} tasks`, figures: large.jumpKeys, worst: 'max', target: KEY_TARGET_MS, medianOnly: true },
        { name: '  the same, one-task project', figures: floor.jumpKeys, worst: 'max', target: null },
        { name: `search open ("/"), ${large.tasks} tasks`, figures: large.searchOpen, worst: 'max', target: FRAME_MS, medianOnly: true },
        { name: '  the same, one-task project', figures: floor.searchOpen, worst: 'max', target: null },
        { name: `search key to painted results, ${large.tasks} tasks`, figures: large.searchKeys, worst: 'max', target: KEY_TARGET_MS, medianOnly: true },
        { name: '  the same, one-task project', figures: floor.searchKeys, worst: 'max', target: null },
        { name: `  to its first screen of results, ${large.tasks} tasks`, figures: large.searchKeysSettled, worst: 'max', target: KEY_TARGET_MS, medianOnly: true },
        { name: '  the same, one-task project', figures: floor.searchKeysSettled, worst: 'max', target: null },
      ];
      lines.push(benchTable(`${large.tasks} realistic tasks, imported in ${(importMs / 1000).toFixed(1)} s (ms)`, rows));
      lines.push(
        `  beside the one-task project (medians): palette open ${ratio(large.paletteOpen, floor.paletteOpen)}, ` +
          `jump open ${ratio(large.jumpOpen, floor.jumpOpen)}, jump key ${ratio(large.jumpKeys, floor.jumpKeys)}, ` +
          `search open ${ratio(large.searchOpen, floor.searchOpen)}, search key ${ratio(large.searchKeys, floor.searchKeys)}`,
        `  a frame of the page: median ${frame!.median.toFixed(1)} ms (${FRAME_MS} at 60 Hz); a key's worst within ${KEY_WORST_TARGET_MS} ms: ` +
          `jump ${large.jumpKeys.max <= KEY_WORST_TARGET_MS ? 'met' : 'not met'}, search ${large.searchKeys.max <= KEY_WORST_TARGET_MS ? 'met' : 'not met'}, ` +
          `search to its first screen ${large.searchKeysSettled.max <= KEY_WORST_TARGET_MS ? 'met' : 'not met'}`,
        `  of an opening, the browser's hand-over of the key to the page (median / max): Control+K ` +
          `${large.paletteHandedOver.median.toFixed(1)} / ${large.paletteHandedOver.max.toFixed(1)} ms (one-task project ` +
          `${floor.paletteHandedOver.median.toFixed(1)}), "/" ${large.searchHandedOver.median.toFixed(1)} / ${large.searchHandedOver.max.toFixed(1)} ms`,
        `  page heap after a collection: ${large.heapBeforeMb.toFixed(1)} MB before the palette, ${large.heapAfterJumpMb.toFixed(1)} MB after ` +
          `its ${large.jumpKeys.count} keys, ${large.heapAfterSearchMb.toFixed(1)} MB after the search's ${large.searchKeys.count}`,
        `  load (1, 5, 15 min) ${large.load}; the one-task project's ${floor.load}`,
        '',
      );
    }
    console.log(lines.join('\n'));
  });
});
