// Settings against the back end: a project archived from the sidebar comes back
// from "Archived Projects", and repositories are added and removed, with a bad
// path reported in the section itself.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import path from 'node:path';
import { launchApp, type AppSession } from './support/app';
import { openProjectInPage, seedProject, type Project } from './support/flows';
import { createGitRepo } from './support/git_repo';
import { errorBanner } from './support/page';

describe('the settings dialog', () => {
  let app: AppSession;
  let project: Project;
  beforeAll(async () => {
    app = await launchApp();
    project = await seedProject(app, { name: 'Settled', key: 'SET' });
    await openProjectInPage(app.page, 'Settled');
  });
  afterAll(async () => {
    await app?.stop();
  });

  const settings = () => app.page.getByRole('dialog', { name: 'Settings' });
  const repositories = () => settings().getByRole('list', { name: 'Bound repositories' }).getByRole('listitem');
  const boundPaths = async () => (await app.invoke<Project>('get_project', { projectId: project.id })).repoPaths;

  it('adds a repository, shows a bad path in the section, and removes one', async () => {
    const { page } = app;
    const second = await createGitRepo(app.homeDir, 'dev/second-repo');
    const missing = path.join(app.homeDir, 'dev/no-such-repo');
    await page.getByRole('button', { name: 'Settings' }).click();
    await expect.poll(() => repositories().allTextContents()).toEqual([expect.stringContaining(project.repoPaths[0])]);

    await settings().getByRole('button', { name: 'Add repository' }).click();
    const field = settings().getByLabel('Repository paths to add');
    await field.fill(missing);
    await settings().getByRole('button', { name: 'Add', exact: true }).click();
    const sectionError = settings().getByRole('alert');
    await expect.poll(() => sectionError.textContent()).toBe(`repo path does not exist: ${missing}`);
    expect(await errorBanner(page).count()).toBe(0);
    // The text stays for the user to correct.
    expect(await field.inputValue()).toBe(missing);

    await field.fill(second);
    await settings().getByRole('button', { name: 'Add', exact: true }).click();
    await expect.poll(() => repositories().count()).toBe(2);
    expect(await sectionError.count()).toBe(0);
    expect(await boundPaths()).toEqual(expect.arrayContaining([project.repoPaths[0], second]));

    await settings().getByRole('button', { name: `Remove ${project.repoPaths[0]}` }).click();
    await expect.poll(() => repositories().allTextContents()).toEqual([expect.stringContaining(second)]);
    expect(await boundPaths()).toEqual([second]);
    await page.keyboard.press('Escape');
    await settings().waitFor({ state: 'detached' });
  });

  it('archives the open project and restores it from Settings', async () => {
    const { page } = app;
    page.once('dialog', (dialog) => void dialog.accept());
    await page.getByRole('button', { name: 'Archive current project' }).click();
    await page.getByText('Select or create a project to get started.').waitFor();
    await expect.poll(async () => (await app.invoke<Project & { archived: boolean }>('get_project', { projectId: project.id })).archived).toBe(true);

    await page.getByRole('button', { name: 'Settings' }).click();
    const archived = settings().getByRole('list', { name: 'Archived projects' });
    await archived.getByText('Settled').waitFor();
    await archived.getByRole('button', { name: 'Restore Settled' }).click();
    await settings().getByText('No archived projects').waitFor();
    await page.keyboard.press('Escape');
    await settings().waitFor({ state: 'detached' });

    // Back in the sidebar's picker.
    await page.getByRole('combobox', { name: 'Select project' }).click();
    await page.getByRole('option', { name: 'Settled' }).click();
    await page.getByRole('heading', { level: 1, name: 'Settled' }).waitFor();
    expect(await errorBanner(page).count()).toBe(0);
  });
});
