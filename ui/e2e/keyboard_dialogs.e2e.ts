// The dialogs by keyboard alone: the search results as a list, keys typed while a
// dialog is still opening (a dialog whose code is still loading included), the
// label panel's Enter, the status picker's mark of the current status, and the
// repository path field of the new-project dialog, which offers folders only,
// keeps its list inside the dialog and can be left forward and back.
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type AppSession } from './support/app';
import { openProjectInPage, seedProject, type Project } from './support/flows';
import { errorBanner } from './support/page';

interface LabelledTask {
  id: string;
  title: string;
  state: string;
  labels: string[];
}

const focusedLabel = (page: Page) =>
  page.evaluate(() => {
    const focused = document.activeElement as HTMLElement | null;
    return focused?.getAttribute('aria-label') || focused?.id || focused?.textContent || '';
  });

describe('dialogs by keyboard', () => {
  let app: AppSession;
  let project: Project;

  const tasks = () => app.invoke<LabelledTask[]>('list_tasks', { projectId: project.id });
  // Keys reach the single-key shortcuts only while no field has the focus.
  const leaveFields = (page: Page) => page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  const backToList = async (page: Page) => {
    await leaveFields(page);
    await page.keyboard.press('Escape');
    await page.getByRole('list', { name: 'Tasks' }).waitFor();
  };

  beforeAll(async () => {
    app = await launchApp();
    project = await seedProject(app, { name: 'Keyboard', key: 'KBD', demoTasks: true });
    await openProjectInPage(app.page, 'Keyboard');
    await app.page.getByRole('list', { name: 'Tasks' }).getByRole('listitem').first().waitFor();
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('moves over the search results with Up and Down and opens one with Enter', async () => {
    const { page } = app;
    await page.keyboard.press('/');
    const dialog = page.getByRole('dialog', { name: 'Search tasks' });
    await dialog.getByRole('button', { name: 'Todo' }).click();
    await dialog.getByLabel('Search tasks').focus();
    const results = dialog.getByRole('listbox', { name: 'Search results' }).getByRole('option');
    await expect.poll(() => results.count()).toBeGreaterThan(1);
    const highlighted = () => results.evaluateAll((options) => options.findIndex((option) => option.getAttribute('aria-selected') === 'true'));
    expect(await highlighted()).toBe(0);
    await page.keyboard.press('ArrowDown');
    expect(await highlighted()).toBe(1);
    await page.keyboard.press('ArrowUp');
    expect(await highlighted()).toBe(0);
    await page.keyboard.press('ArrowDown');
    const title = (await results.nth(1).locator('.task-title').textContent()) ?? '';
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => page.getByLabel('Task title').inputValue()).toBe(title);
  });

  it('types what follows c into the create dialog, never into the shortcuts', async () => {
    const { page } = app;
    await leaveFields(page);
    await page.keyboard.press('c');
    await page.keyboard.type('flaky');
    const dialog = page.getByRole('dialog', { name: 'Create Task' });
    await expect.poll(() => dialog.getByLabel('Task title').inputValue()).toBe('flaky');
    expect(await page.getByRole('dialog', { name: /Tool Approvals/ }).count()).toBe(0);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  it('types what follows a palette entry into the dialog it opens', async () => {
    const { page } = app;
    await page.keyboard.press('Control+k');
    await page.getByRole('option', { name: 'Import Linear issue…' }).click();
    await page.keyboard.type('lin_api_typed');
    const dialog = page.getByRole('dialog', { name: 'Import from Linear' });
    await expect.poll(() => dialog.getByLabel('Linear API Key').inputValue()).toBe('lin_api_typed');
    // The focus stays in the field, its text not selected: the next key adds to it.
    await page.waitForTimeout(300);
    await page.keyboard.type('2');
    expect(await dialog.getByLabel('Linear API Key').inputValue()).toBe('lin_api_typed2');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  it('creates a label from the typed name with Enter', async () => {
    const { page } = app;
    const taskTitle = await page.getByLabel('Task title').inputValue();
    await page.getByRole('button', { name: 'Add label' }).click();
    await page.getByLabel('Search or create label').fill('flaky-test');
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Remove label flaky-test' }).waitFor();
    expect((await tasks()).find((task) => task.title === taskTitle)?.labels).toContain('flaky-test');
    await backToList(page);
  });

  it('marks the current status in the status picker', async () => {
    const { page } = app;
    await page.keyboard.press('j');
    await page.locator('[role="listitem"][aria-current="true"]').waitFor();
    const cursorId = await page.locator('[role="listitem"][aria-current="true"]').getAttribute('data-task-id');
    const state = (await tasks()).find((task) => task.id === cursorId)!.state;
    await page.keyboard.press('s');
    const picker = page.getByRole('dialog', { name: /^Set status of/ });
    const marked = picker.locator('[role="option"][aria-current="true"]');
    await expect.poll(() => marked.count()).toBe(1);
    expect((await marked.textContent())?.toLowerCase().replace(/ /g, '_')).toBe(state);
    await page.keyboard.press('Escape');
    await picker.waitFor({ state: 'detached' });
  });

  it('completes repository folders only, inside the dialog, and lets Tab and Shift+Tab leave the field', async () => {
    const { page } = app;
    await mkdir(path.join(app.homeDir, 'dev', 'docs-site'), { recursive: true });
    await writeFile(path.join(app.homeDir, 'dev', 'deploy.sh'), 'echo\n');
    await page.getByRole('button', { name: 'New project' }).click();
    const dialog = page.getByRole('dialog', { name: 'New project' });
    const paths = dialog.getByLabel('Repository paths');
    await dialog.getByText('once a line is complete, Tab moves on').waitFor();

    await paths.fill('~/dev/d');
    await paths.press('Tab');
    const suggestions = dialog.getByRole('listbox', { name: 'Path suggestions' });
    await suggestions.getByRole('option').first().waitFor();
    expect(await suggestions.getByRole('option').allTextContents()).toEqual(['docs-site/']);
    const list = (await suggestions.boundingBox())!;
    const box = (await dialog.boundingBox())!;
    expect(list.y).toBeGreaterThanOrEqual(box.y);
    expect(list.y + list.height).toBeLessThanOrEqual(box.y + box.height);

    // Back out of the field with the list open: nothing accepted.
    await page.keyboard.press('Shift+Tab');
    expect(await focusedLabel(page)).toBe('new-project-key');
    expect(await paths.inputValue()).toBe('~/dev/d');
    await paths.focus();
    await paths.press('End');
    await paths.press('o');
    await paths.press('Tab');
    await suggestions.waitFor();
    // Tab accepts once, then moves on.
    await page.keyboard.press('Tab');
    expect(await paths.inputValue()).toBe('~/dev/docs-site/');
    await page.keyboard.press('Tab');
    expect(await focusedLabel(page)).toBe('Cancel');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await errorBanner(page).count()).toBe(0);
    expect(app.pageErrors).toEqual([]);
  });
});

// A dialog whose code is still on its way when it is opened: what is typed at once
// waits for its field.
describe('keys typed while a dialog loads', () => {
  let app: AppSession;
  beforeAll(async () => {
    app = await launchApp({ openPage: false });
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('reach the field of the dialog once it is there', async () => {
    const { page } = app;
    await page.route(/\/assets\/NewProjectDialog-[^/]*\.js$/, async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 1_000));
      await route.continue();
    });
    await page.goto(app.address);
    await page.getByRole('button', { name: 'New project' }).click();
    await page.keyboard.type('Checkout revamp');
    const dialog = page.getByRole('dialog', { name: 'New project' });
    await expect.poll(() => dialog.getByLabel('Name').inputValue(), { timeout: 10_000 }).toBe('Checkout revamp');
    expect(await dialog.getByLabel('Key').inputValue()).toBe('CR');
    expect(await page.getByRole('dialog', { name: 'Search tasks' }).count()).toBe(0);
    expect(app.pageErrors).toEqual([]);
  });
});
