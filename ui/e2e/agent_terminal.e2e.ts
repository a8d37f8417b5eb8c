// An agent session seen through the page: Start opens the terminal on the agent's
// pseudo-terminal, typed keys reach the agent, and its end moves the task on. The
// agent is the test suite's stand-in program, put first on the server's PATH.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { AppSession } from './support/app';
import { busyLoops } from './support/child_processes';
import { launchWithAgent } from './support/fake_agent';
import { openProjectInPage, seedProject, type Project, type Task } from './support/flows';
import { errorBanner } from './support/page';

describe('the agent terminal', () => {
  let app: AppSession;
  let project: Project;
  let task: Task;

  beforeAll(async () => {
    ({ app } = await launchWithAgent());
    project = await seedProject(app, { name: 'Agents', key: 'AGT' });
    task = await app.invoke<Task>('create_task', { projectId: project.id, title: 'Talk to the agent' });
    await openProjectInPage(app.page, 'Agents');
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('starts the agent in a terminal, forwards typing, and ends the session when the agent exits', async () => {
    const { page } = app;
    await page.getByRole('list', { name: 'Tasks' }).getByRole('listitem').filter({ hasText: 'Talk to the agent' }).click();
    await page.getByRole('button', { name: /^Start/ }).click();

    // The terminal draws on a canvas, so what the agent printed is read from the
    // session's own output buffer, and what the page typed from the agent's answers.
    const terminal = page.getByRole('region', { name: 'Agent session' });
    const printed = () => app.invoke<string>('session_output', { taskId: task.id });
    await expect.poll(printed).toContain('fake claude ready');
    await terminal.locator('.xterm-screen').waitFor();

    await terminal.locator('.xterm').click();
    await page.keyboard.type('hello agent');
    await page.keyboard.press('Enter');
    await expect.poll(printed).toContain('got: hello agent');

    // Many keys typed fast on a busy machine arrive in the order typed (600 keys):
    // keys that race each other come out of order only on a loaded machine.
    const line = Array.from({ length: 150 }, (_, i) => `k${String(i).padStart(3, '0')}`).join('');
    const hogs = busyLoops(4, 60);
    try {
      await page.keyboard.type(line);
      await page.keyboard.press('Enter');
      await expect.poll(async () => /got: (k\d{3})+/.exec(await printed())?.[0], { timeout: 30_000 }).toBe(`got: ${line}`);
    } finally {
      await hogs.stop();
    }

    await page.keyboard.type('exit');
    await page.keyboard.press('Enter');
    // Nothing was committed, so the ended session leaves the task needing attention.
    await expect
      .poll(async () => (await app.invoke<Task>('get_task', { projectId: project.id, taskId: task.id })).state, {
        timeout: 20_000,
      })
      .toBe('needs_attention');
    await expect.poll(() => terminal.count(), { timeout: 20_000 }).toBe(0);
    expect(await errorBanner(page).count()).toBe(0);
    expect(app.pageErrors).toEqual([]);
  });
});
