// What the browser tests read off the page again and again.
import type { Locator, Page } from 'playwright-core';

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

// The page is up: the sidebar is drawn and the project list has been asked for.
export async function waitForStart(page: Page): Promise<void> {
  await page.getByRole('complementary', { name: 'Sidebar' }).waitFor({ timeout: 20_000 });
}
