// Single-key shortcuts over the task list: the cursor, the status and priority
// pickers and the help, and none of them while the user types in a field.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { launchApp, type AppSession } from './support/app';
import { listTasks, openProjectInPage, seedProject, type Project } from './support/flows';
import { errorBanner } from './support/page';

const rowIds = (page: Page) =>
  page.getByRole('list', { name: 'Tasks' }).getByRole('listitem').evaluateAll((rows) => rows.map((row) => row.getAttribute('data-task-id')));
const cursorId = (page: Page) =>
  page.locator('[role="listitem"][aria-current="true"]').evaluateAll((rows) => rows.map((row) => row.getAttribute('data-task-id')));

describe('single-key shortcuts', () => {
  let app: AppSession;
  let project: Project;
  beforeAll(async () => {
    app = await launchApp();
    project = await seedProject(app, { name: 'Keys', key: 'KEY', demoTasks: true });
    // A second project whose name starts with a shortcut key: the picker keeps the
    // focus after a choice, and its letters must stay shortcuts.
    await seedProject(app, { name: 'Jobs', key: 'JOB' });
    await openProjectInPage(app.page, 'Keys');
    await app.page.getByRole('list', { name: 'Tasks' }).getByRole('listitem').first().waitFor();
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('moves the cursor with j and k', async () => {
    const { page } = app;
    const ids = await rowIds(page);
    await page.keyboard.press('j');
    await expect.poll(() => cursorId(page)).toEqual([ids[0]]);
    await page.keyboard.press('j');
    await expect.poll(() => cursorId(page)).toEqual([ids[1]]);
    await page.keyboard.press('k');
    await expect.poll(() => cursorId(page)).toEqual([ids[0]]);
    expect(await page.getByRole('heading', { level: 1 }).textContent()).toBe('Keys');
  });

  it('changes status with s and priority with p on the task under the cursor', async () => {
    const { page } = app;
    const [taskId] = await cursorId(page);
    const task = (await listTasks(app, project.id)).find((entry) => entry.id === taskId)!;
    const key = `KEY-${task.number}`;

    await page.keyboard.press('s');
    const status = page.getByPlaceholder(`Set status of ${key}…`);
    await status.fill('Canceled');
    await status.press('Enter');
    await status.waitFor({ state: 'detached' });

    await page.keyboard.press('p');
    const priority = page.getByPlaceholder(`Set priority of ${key}…`);
    await priority.fill('Urgent');
    await priority.press('Enter');
    await priority.waitFor({ state: 'detached' });

    await expect
      .poll(async () => (await app.invoke<{ id: string; state: string; priority: string }[]>('list_tasks', { projectId: project.id })).find((entry) => entry.id === taskId))
      .toMatchObject({ state: 'canceled', priority: 'urgent' });
  });

  it('opens the help with ?', async () => {
    const { page } = app;
    await page.keyboard.press('?');
    const help = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await help.getByText('Move cursor down').waitFor();
    await page.keyboard.press('Escape');
    await help.waitFor({ state: 'detached' });
  });

  it('leaves every key to a field that has the focus', async () => {
    const { page } = app;
    const before = await cursorId(page);
    const box = page.getByLabel('New task');
    await box.click();
    await page.keyboard.type('jksp?');
    expect(await box.inputValue()).toBe('jksp?');
    expect(await cursorId(page)).toEqual(before);
    expect(await page.getByRole('dialog').count()).toBe(0);
    await box.fill('');
    expect(await errorBanner(page).count()).toBe(0);
  });
});
