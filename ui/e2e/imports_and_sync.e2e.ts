// The import dialogs and Cloud Sync, walked once in the page against the back end:
// an issue imported from Linear (a loopback stand-in of its endpoint) and one from
// GitHub (the suite's stand-in gh), and the project linked to a stand-in sync server.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type AppSession } from './support/app';
import { fakeProgramsPath, privateGh } from './support/fake_agent';
import { CLOUD_TOKEN, fakeCloud, fakeLinear, type FakeServer } from './support/fake_servers';
import { listTasks, openProjectInPage, searchLinearInPage, seedProject, type Project } from './support/flows';
import { errorBanner } from './support/page';

const GITHUB_ISSUE = {
  number: 7,
  title: 'Broken link in the guide',
  body: 'The guide links to a page that moved.',
  url: 'https://github.com/octo/walk/issues/7',
  state: 'OPEN',
  labels: [],
};

describe('the import and cloud sync dialogs', () => {
  let app: AppSession;
  let project: Project;
  let linear: FakeServer;
  let cloud: FakeServer;
  let ghDir: string;

  async function runFromPalette(page: Page, entry: string): Promise<void> {
    await page.keyboard.press('Control+k');
    await page.getByRole('option', { name: entry }).click();
  }

  const taskTitles = async () => (await listTasks(app, project.id)).map((task) => task.title);

  beforeAll(async () => {
    linear = await fakeLinear([{ id: 'lin-1', identifier: 'ENG-12', title: 'Fix the login form', description: 'It forgets the email.' }]);
    cloud = await fakeCloud();
    ghDir = await mkdtemp(path.join(tmpdir(), 'corvanite-gh-'));
    await privateGh(ghDir, {
      'issue-list': JSON.stringify([GITHUB_ISSUE]),
      'issue-view-7': JSON.stringify({ ...GITHUB_ISSUE, comments: [] }),
    });
    app = await launchApp({ env: { PATH: fakeProgramsPath(ghDir), CORVANITE_LINEAR_API_URL: linear.url } });
    project = await seedProject(app, { name: 'Imports', key: 'IMP' });
    await openProjectInPage(app.page, 'Imports');
  });
  afterAll(async () => {
    await app?.stop();
    await Promise.all([linear?.close(), cloud?.close()]);
    await rm(ghDir, { recursive: true, force: true });
  });

  // Opened over Settings, each dialog puts the focus into its field, so that what
  // the user types goes there.
  it('takes what is typed into the field of an import dialog opened from Settings', async () => {
    const { page } = app;
    await page.getByRole('button', { name: 'Settings' }).click();
    const settings = page.getByRole('dialog', { name: 'Settings' });
    const cases = [
      { button: 'Import Linear Issues', dialog: 'Import from Linear', field: 'Linear API Key', typed: 'lin_api_typed' },
      { button: 'Import GitHub Issues', dialog: 'Import from GitHub', field: 'GitHub repository', typed: 'octo/typed' },
    ];
    for (const { button, dialog: name, field, typed } of cases) {
      await settings.getByRole('button', { name: button }).click();
      const dialog = page.getByRole('dialog', { name });
      await expect.poll(() => dialog.getByLabel(field).evaluate((input) => input === document.activeElement)).toBe(true);
      await page.keyboard.type(typed);
      expect(await dialog.getByLabel(field).inputValue()).toBe(typed);
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    }
    await page.keyboard.press('Escape');
    await settings.waitFor({ state: 'detached' });
    expect(app.pageErrors).toEqual([]);
  });

  it('imports a Linear issue with the stored key', async () => {
    const { page } = app;
    const dialog = await searchLinearInPage(page, 'lin_api_walk', 'login');
    const row = dialog.getByRole('listitem').filter({ hasText: 'ENG-12' });
    await row.getByRole('button', { name: 'Import', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('list', { name: 'Tasks' }).getByText('Fix the login form').waitFor();
    expect(linear.received.every((request) => request.authorization === 'lin_api_walk')).toBe(true);
    expect(app.pageErrors).toEqual([]);
  });

  it('imports a GitHub issue through gh', async () => {
    const { page } = app;
    await runFromPalette(page, 'Import GitHub issue…');
    const dialog = page.getByRole('dialog', { name: 'Import from GitHub' });
    await dialog.getByLabel('GitHub repository').fill('octo/walk');
    await dialog.getByRole('button', { name: 'Save repository' }).click();
    await dialog.getByRole('textbox', { name: 'Search GitHub issues...' }).fill('guide');
    await dialog.getByRole('button', { name: 'Search', exact: true }).click();
    const row = dialog.getByRole('listitem').filter({ hasText: 'Broken link in the guide' });
    await row.getByRole('button', { name: 'Import', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('list', { name: 'Tasks' }).getByText('Broken link in the guide').waitFor();
    expect((await taskTitles()).sort()).toEqual(['[ENG-12] Fix the login form', '[octo/walk#7] Broken link in the guide']);
    expect(app.pageErrors).toEqual([]);
  });

  it('links the project to a new cloud project and shows it synced', async () => {
    const { page } = app;
    await page.getByRole('button', { name: 'Settings' }).click();
    const settings = page.getByRole('dialog', { name: 'Settings' });
    await settings.getByRole('region', { name: 'Cloud Sync' }).getByRole('button', { name: 'Enable Cloud Sync' }).click();
    const login = page.getByRole('dialog', { name: 'Login — Cloud Sync' });
    await login.getByLabel('Server URL').fill(cloud.url);
    await login.getByLabel('Email').fill('walker@example.invalid');
    await login.getByLabel('Password').fill('right');
    await login.getByRole('button', { name: 'Login', exact: true }).click();
    await page.getByRole('dialog', { name: 'Choose Cloud Project' }).getByRole('button', { name: '+ Create new cloud project' }).click();
    await page.getByRole('dialog', { name: 'Choose Cloud Project' }).waitFor({ state: 'detached' });

    // The engine's first cycle pushes the project's events with the account's token.
    await expect.poll(() => cloud.received.some((request) => request.path.endsWith('/events/push'))).toBe(true);
    const withToken = cloud.received.filter((request) => !request.path.startsWith('/auth/'));
    expect(withToken.every((request) => request.authorization === `Bearer ${CLOUD_TOKEN}`)).toBe(true);
    await settings.getByText('Synced', { exact: true }).waitFor();
    await page.keyboard.press('Escape');
    await settings.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Synced' }).waitFor();
    expect(await errorBanner(page).count()).toBe(0);
    expect(app.pageErrors).toEqual([]);
  });
});
