// A clean start: the page comes up against a fresh data folder with nothing to
// complain about.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type AppSession } from './support/app';
import { errorBanner, waitForStart } from './support/page';

describe('a clean start', () => {
  let app: AppSession;
  beforeAll(async () => {
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('shows the empty start page and no error banner', async () => {
    const { page } = app;
    await waitForStart(page);
    await page.getByText('Select or create a project to get started.').waitFor();
    // No claude on the test PATH: the environment note shows, which is not an error.
    await page.getByRole('note').getByText('CLI wasn\'t found').waitFor();
    expect(await errorBanner(page).count()).toBe(0);
    expect(app.pageErrors).toEqual([]);
    // The token moved from the address into session storage.
    expect(new URL(page.url()).hash).toBe('');
  });
});
