// The error banner: nothing in it after a clean start, and the back end's own
// text, unchanged, when a command fails.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CommandFailure, launchApp, type AppSession } from './support/app';
import { openProjectInPage, seedProject } from './support/flows';
import { allowClipboard, errorBanner, expectCopiedNote, readErrorBanner, waitForStart } from './support/page';

describe('the error banner', () => {
  let app: AppSession;
  beforeAll(async () => {
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('stays away on a clean start', async () => {
    const { page } = app;
    await waitForStart(page);
    await page.getByText('Select or create a project to get started.').waitFor();
    // No claude on the test PATH: the environment note shows, which is not an error.
    await page.getByRole('note').getByText("CLI wasn't found").waitFor();
    expect(await errorBanner(page).count()).toBe(0);
    expect(app.pageErrors).toEqual([]);
    // The token moved from the address into session storage.
    expect(new URL(page.url()).hash).toBe('');
  });

  it('has a clean console after a clean start, with the icon the host serves', async () => {
    const { page } = app;
    // The browser asks for the page's icon once the page has loaded.
    const iconAnswer = page.waitForResponse((response) => new URL(response.url()).pathname.startsWith('/favicon'));
    await page.reload();
    await waitForStart(page);
    await page.getByText('Select or create a project to get started.').waitFor();
    const icon = await iconAnswer;
    expect(app.consoleErrors).toEqual([]);
    expect([new URL(icon.url()).pathname, icon.status(), icon.headers()['content-type']]).toEqual([
      '/favicon.svg',
      200,
      'image/svg+xml; charset=utf-8',
    ]);
  });

  it("shows a failing command's text verbatim", async () => {
    const { page } = app;
    const project = await seedProject(app, { name: 'Banner', key: 'BAN', demoTasks: true });
    await openProjectInPage(page, 'Banner');
    await page.getByRole('list', { name: 'Tasks' }).getByRole('listitem').first().click();

    // Another window makes the label after this page loaded its labels, so the
    // page still offers to create it and the back end refuses.
    const label = { projectId: project.id, name: 'needs-review', color: '#3b82f6' };
    await app.invoke('create_label', label);
    const refusal = await app.invoke('create_label', label).then(
      () => null,
      (failure: CommandFailure) => failure.text,
    );
    expect(refusal).not.toBeNull();

    await page.getByRole('button', { name: 'Add label' }).click();
    const panel = page.getByRole('dialog', { name: 'Labels' });
    await panel.getByLabel('Search or create label').fill('needs-review');
    await panel.getByRole('group', { name: 'Create new label' }).getByRole('button', { name: 'Create' }).click();

    expect(await readErrorBanner(page)).toBe(refusal);
    // Its text is copied with a "Copied!" note that the press does not close.
    await allowClipboard(page);
    await expectCopiedNote(page, errorBanner(page).getByRole('button', { name: 'Copy to clipboard' }), refusal!);
    await errorBanner(page).getByRole('button', { name: 'Close' }).click();
    await errorBanner(page).waitFor({ state: 'detached' });
  });
});
