// An agent that waits for the user in its terminal, seen through the page: the real
// agent command line, started in a task's worktree (a folder it has never seen),
// first asks whether to trust the folder, before any of its hooks runs. The task
// shows as waiting, as for a tool approval: in Needs Attention, with the waiting mark
// in the list and the "Agent Waiting for Permission" notification; answered in the
// terminal, the wait ends and the agent takes its prompt.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type AppSession } from './support/app';
import { openProjectInPage, seedProject, type Project, type Task } from './support/flows';
import { errorBanner } from './support/page';
import { fakeMessagesApi, realAgent, type MessagesApi, type RealAgent } from './support/real_agent';

interface Shown {
  title: string;
  body?: string;
}

describe('an agent that asks in its terminal whether to trust its folder', () => {
  let api: MessagesApi;
  let agent: RealAgent;
  let app: AppSession;
  let project: Project;
  let task: Task;

  beforeAll(async () => {
    api = await fakeMessagesApi();
    agent = await realAgent(api);
    app = await launchApp({ env: agent.env });
    await agent.prepareHome(app.homeDir);
    project = await seedProject(app, { name: 'Trust', key: 'TRU' });
    task = await app.invoke<Task>('create_task', { projectId: project.id, title: 'Trust the folder' });
    // The page's notifications, recorded instead of shown.
    await app.page.addInitScript(() => {
      const shown: Shown[] = [];
      Object.assign(window, { shownNotifications: shown });
      class RecordedNotification {
        static permission = 'granted';
        static requestPermission = () => Promise.resolve('granted');
        constructor(title: string, options?: NotificationOptions) {
          shown.push({ title, body: options?.body });
        }
      }
      Object.assign(window, { Notification: RecordedNotification });
    });
    await openProjectInPage(app.page, 'Trust');
  });
  afterAll(async () => {
    await app?.stop();
    await agent?.close();
    await api?.close();
  });

  it('shows the task waiting until the question is answered in the terminal', async () => {
    const { page } = app;
    const row = page.getByRole('list', { name: 'Tasks' }).getByRole('listitem').filter({ hasText: 'Trust the folder' });
    await row.click();
    await page.getByRole('button', { name: /^Start/ }).click();

    const attention = page.getByRole('region', { name: 'Needs Attention' });
    await attention.getByText('Trust the folder').waitFor();
    await page.getByRole('button', { name: 'Back to list' }).click();
    await row.getByRole('status', { name: 'Agent waiting for permission' }).waitFor();
    const shown = () => page.evaluate(() => (window as unknown as { shownNotifications: Shown[] }).shownNotifications);
    await expect
      .poll(shown)
      .toContainEqual({ title: 'Agent Waiting for Permission', body: '"Trust the folder" needs your response to continue.' });
    const printed = () => app.invoke<string>('session_output', { taskId: task.id });
    expect(await printed()).toContain('trust');
    expect(api.requests.some((body) => body.includes('Trust the folder'))).toBe(false);

    // The entry leads to the task and its terminal. There: Down to "Yes, I trust this
    // folder" (the question stays open), then Enter.
    await attention.getByRole('button', { name: /Trust the folder/ }).click();
    const terminal = page.getByRole('region', { name: 'Agent session' });
    await terminal.locator('.xterm').click();
    const drawn = (await printed()).length;
    await page.keyboard.press('ArrowDown');
    await expect.poll(async () => (await printed()).length).toBeGreaterThan(drawn);
    expect(await attention.getByText('Trust the folder').count()).toBe(1);
    await page.keyboard.press('Enter');

    await attention.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Back to list' }).click();
    await row.getByRole('status', { name: 'Agent session running' }).waitFor();
    await expect.poll(() => api.requests.some((body) => body.includes('Trust the folder')), { timeout: 60_000 }).toBe(true);
    const waited = (await shown()).filter((notification) => notification.title === 'Agent Waiting for Permission');
    expect(waited).toHaveLength(1);

    await app.invoke('stop_session', { projectId: project.id, taskId: task.id });
    expect(await errorBanner(page).count()).toBe(0);
    expect(app.pageErrors).toEqual([]);
  });
});
