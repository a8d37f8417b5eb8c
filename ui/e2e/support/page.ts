// What the browser tests read off the page again and again.
import type { Locator, Page } from 'playwright-core';
import { expect } from 'vitest';

// The page has a banner for the last failed command; repository fields have
// alerts of their own, which are not it.
export function errorBanner(page: Page): Locator {
  return page.getByRole('alert', { name: 'Error', exact: true });
}

// The banner's message, once it shows.
export async function readErrorBanner(page: Page, timeout = 15_000): Promise<string> {
  const message = errorBanner(page).locator('.error-message');
  await message.waitFor({ state: 'visible', timeout });
  return (await message.textContent()) ?? '';
}

// The longest of the page's main-thread tasks over 50 ms, as the browser reports
// them, from the call on (it starts again at each load of the page): read with
// `longest`, started again with `reset`.
export async function watchLongTasks(page: Page): Promise<{ longest(): Promise<number>; reset(): Promise<void> }> {
  await page.evaluate(() => {
    const longest = { ms: 0 };
    Object.assign(window, { longestTask: longest });
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longest.ms = Math.max(longest.ms, entry.duration);
    }).observe({ type: 'longtask' });
  });
  type Watched = { longestTask: { ms: number } };
  return {
    longest: () => page.evaluate(() => (window as unknown as Watched).longestTask.ms),
    reset: () => page.evaluate(() => void ((window as unknown as Watched).longestTask.ms = 0)),
  };
}

// The page is up: the sidebar is drawn and the project list has been asked for.
export async function waitForStart(page: Page): Promise<void> {
  await page.getByRole('complementary', { name: 'Sidebar' }).waitFor({ timeout: 20_000 });
}

// The page may write to the clipboard and read it back.
export async function allowClipboard(page: Page): Promise<void> {
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(page.url()).origin });
}

// Presses a copy control and checks what it copied and that its "Copied!" note
// shows at once, is still there a second later (it stays for two), and then goes.
export async function expectCopiedNote(page: Page, control: Locator, copied: string): Promise<void> {
  await control.click();
  const note = page.locator('.tooltip', { hasText: 'Copied!' });
  await note.waitFor({ state: 'visible' });
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(copied);
  await page.waitForTimeout(1_000);
  expect(await note.isVisible()).toBe(true);
  await note.waitFor({ state: 'hidden' });
}
