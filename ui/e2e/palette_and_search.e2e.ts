// The command palette makes a task from typed text; the search dialog finds a
// task by a word deep inside one of its comments.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type AppSession } from './support/app';
import { listTasks, openProjectInPage, seedProject, type Project, type Task } from './support/flows';
import { errorBanner } from './support/page';

const LONG_COMMENT =
  'We looked at the whole sign-in flow today and found that the token refresh ' +
  'fails after the OAuth provider rotates its keys, which logs everyone out ' +
  'at midnight and makes the support queue overflow by the morning.';

describe('the palette and the search', () => {
  let app: AppSession;
  let project: Project;
  let commented: Task;
  beforeAll(async () => {
    app = await launchApp();
    project = await seedProject(app, { name: 'Finder', key: 'FND' });
    await app.invoke('create_task', { projectId: project.id, title: 'Unrelated chore' });
    commented = await app.invoke<Task>('create_task', { projectId: project.id, title: 'Users get logged out' });
    await app.invoke('add_comment', { projectId: project.id, taskId: commented.id, body: LONG_COMMENT });
    await openProjectInPage(app.page, 'Finder');
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('creates a task from the text typed into the palette', async () => {
    const { page } = app;
    await page.keyboard.press('Control+k');
    const field = page.getByPlaceholder('Type a command…  (type a title + Enter to create a task)');
    // The key that opened the palette does not land in its field.
    expect(await field.inputValue()).toBe('');
    await field.fill('fix login');
    await expect.poll(() => page.getByRole('option').first().textContent()).toMatch(/^Create task “fix login”/);
    await field.press('Enter');
    await field.waitFor({ state: 'detached' });

    await page.getByRole('status', { name: 'Task created' }).getByText('fix login').waitFor();
    await page.getByRole('list', { name: 'Tasks' }).getByText('fix login').waitFor();
    expect((await listTasks(app, project.id)).map((task) => task.title)).toContain('fix login');
  });

  it('finds a word inside a long comment and shows where it stands', async () => {
    const { page } = app;
    await page.keyboard.press('/');
    const dialog = page.getByRole('dialog', { name: 'Search tasks' });
    const field = dialog.getByLabel('Search tasks');
    expect(await field.inputValue()).toBe('');
    await field.fill('oauth');
    const results = dialog.getByRole('listbox', { name: 'Search results' }).getByRole('option');
    await expect.poll(() => results.count()).toBe(1);
    const result = results.first();
    expect(await result.getByText('Users get logged out').count()).toBe(1);
    const snippet = (await result.locator('.search-snippet').textContent()) ?? '';
    // The field's name, then the text around the match, cut on both sides.
    expect(snippet).toMatch(/^Comment….*OAuth provider.*…$/);

    await result.click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => page.getByLabel('Task title').inputValue()).toBe('Users get logged out');
    expect(await errorBanner(page).count()).toBe(0);
  });
});
