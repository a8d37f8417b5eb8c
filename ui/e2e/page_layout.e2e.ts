// Where the page puts things, which only a browser that lays the page out can show:
// a waiting approval stays in sight however long the sidebar grows, the "Task
// created" toast covers nothing, and a Markdown list that mixes task items and plain
// items keeps the plain items' bullets.
import path from 'node:path';
import type { Locator } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { AppSession } from './support/app';
import { hooksOf, launchWithAgent } from './support/fake_agent';
import { listTasks, openProjectInPage, seedProject, type Project, type Task } from './support/flows';

type Box = { top: number; bottom: number; left: number; right: number };

const boxOf = (locator: Locator): Promise<Box> => locator.evaluate((element) => element.getBoundingClientRect().toJSON());
const overlap = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

describe('the page layout', () => {
  let app: AppSession;
  let project: Project;
  let recordDir: string;

  beforeAll(async () => {
    ({ app, recordDir } = await launchWithAgent());
    await app.page.setViewportSize({ width: 1400, height: 900 });
    project = await seedProject(app, { name: 'Layout', key: 'LAY', demoTasks: true });
    // A dozen labels and a code tree make the sidebar longer than the window.
    const tasks = await listTasks(app, project.id);
    const repo = path.basename(project.repoPaths[0]);
    for (let index = 0; index < 12; index++) {
      await app.invoke('add_label', { projectId: project.id, taskId: tasks[index % tasks.length].id, label: `area-${index}` });
    }
    for (const [index, file] of ['README.md', 'src/login.ts', 'src/checkout/cart.ts', 'docs/guide.md'].entries()) {
      const codeRef = { repo, path: file, symbol: null, authoredSha: null, lineHint: null };
      await app.invoke('add_code_ref', { projectId: project.id, taskId: tasks[index].id, codeRef });
    }
    await openProjectInPage(app.page, 'Layout');
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('keeps a waiting approval in sight, clear of the footer', async () => {
    const { page } = app;
    const task = await app.invoke<Task>('create_task', { projectId: project.id, title: 'Wants to run a command' });
    await app.invoke('start_task', { projectId: project.id, taskId: task.id, plan: false });
    await expect.poll(() => app.invoke<string>('session_output', { taskId: task.id })).toContain('fake claude ready');
    const hooks = await hooksOf(recordDir);
    const decision = hooks.post({ hook_event_name: 'PreToolUse', tool_name: 'Bash', tool_input: { command: 'make clean' }, cwd: '/tmp' });

    const sidebar = page.getByRole('complementary', { name: 'Sidebar' });
    const entry = sidebar.getByRole('region', { name: 'Needs Attention' }).getByRole('button', { name: /Approve/ });
    await entry.waitFor();
    await sidebar.getByRole('region', { name: 'Code' }).waitFor();
    const [shown, footer] = [await boxOf(entry), await boxOf(sidebar.locator('footer'))];
    expect(shown.top).toBeGreaterThanOrEqual(0);
    expect(shown.bottom).toBeLessThanOrEqual(footer.top);
    // Nothing lies over it: the point at its middle belongs to it.
    const hit = await entry.evaluate((element) => {
      const box = element.getBoundingClientRect();
      return element.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2));
    });
    expect(hit).toBe(true);

    await entry.click();
    const centre = page.getByRole('dialog', { name: /Tool Approvals/ });
    await centre.getByRole('button', { name: 'Allow a', exact: true }).click();
    expect(await decision).toContain('allow');
    await page.keyboard.press('Escape');
    await centre.waitFor({ state: 'detached' });
  });

  it('shows the "Task created" toast where it covers nothing', async () => {
    const { page } = app;
    const input = page.getByRole('textbox', { name: 'New task' });
    await input.fill('Fresh from the input');
    await input.press('Enter');
    const toast = page.getByRole('status', { name: 'Task created' });
    await toast.waitFor();
    const covered = [page.getByLabel(/ shortcuts$/), page.getByRole('list', { name: 'Tasks' })];
    for (const locator of covered) expect(overlap(await boxOf(toast), await boxOf(locator))).toBe(false);
    await toast.getByRole('button', { name: 'Dismiss' }).click();
    await toast.waitFor({ state: 'detached' });
  });

  it('keeps the bullets of plain items in a list with task items', async () => {
    const { page } = app;
    const task = await app.invoke<Task>('create_task', { projectId: project.id, title: 'Mixed list' });
    await app.invoke('set_description', {
      projectId: project.id,
      taskId: task.id,
      description: '- [x] done item\n- item two\n- [ ] open item',
    });
    await page.reload();
    await page.getByRole('list', { name: 'Tasks' }).getByRole('listitem').filter({ hasText: 'Mixed list' }).click();
    const items = page.getByRole('region', { name: 'Description' }).locator('li');
    await items.first().waitFor();
    const markers = await items.evaluateAll((entries) =>
      entries.map((entry) => [entry.textContent?.trim(), getComputedStyle(entry).listStyleType, entry.querySelector('input') !== null]),
    );
    expect(markers).toEqual([
      ['done item', 'none', true],
      ['item two', 'disc', false],
      ['open item', 'none', true],
    ]);
  });
});
