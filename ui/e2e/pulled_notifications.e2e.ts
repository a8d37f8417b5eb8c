// The desktop notifications of changes a pull brings, in the page against the back
// end linked to a stand-in sync server: a pull that moves a thousand tasks to
// needs_attention shows one notification that says how many, and a later pull that
// moves two shows one for each. The page's Notification is a stand-in that notes
// what it is asked to show (Chromium shows none headless).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type AppSession } from './support/app';
import { CLOUD_TOKEN, eventsFromElsewhere, fakeCloud, type FakeCloud } from './support/fake_servers';
import { openProjectInPage, seedProject, type Project } from './support/flows';

const MOVED = 1_000;
// Longer than the page waits before it ends a burst of notifications.
const AFTER_BURST_MS = 3_000;

interface Shown {
  title: string;
  body: string;
}

declare global {
  interface Window {
    __shown: Shown[];
  }
}

// Runs in the page before its own scripts: a Notification that is granted and notes
// each notification.
function notificationStandIn(): void {
  window.__shown = [];
  class StandIn {
    static permission = 'granted';
    static requestPermission = async () => 'granted';
    constructor(title: string, options?: { body?: string }) {
      window.__shown.push({ title, body: options?.body ?? '' });
    }
  }
  Object.defineProperty(window, 'Notification', { value: StandIn, configurable: true, writable: true });
}

describe('notifications of a pull', () => {
  let app: AppSession;
  let cloud: FakeCloud;
  let project: Project;
  let taskIds: string[];

  const shown = () => app.page.evaluate(() => window.__shown);
  // Another replica moves the tasks to needs_attention; the next pull brings it.
  const pullNeedsAttention = async (ids: string[]) => {
    const before = cloud.pulledCount();
    cloud.queuePull(
      eventsFromElsewhere(ids, () => ({ type: 'state_changed', state: 'needs_attention', reason: 'Tests are failing' })),
    );
    await app.invoke('force_sync', { projectId: project.id });
    await expect.poll(() => cloud.pulledCount() - before, { timeout: 60_000 }).toBe(ids.length);
  };

  beforeAll(async () => {
    cloud = await fakeCloud();
    app = await launchApp();
    project = await seedProject(app, { name: 'Pulled', key: 'PUL' });
    taskIds = [];
    for (let index = 0; index < MOVED + 2; index++) {
      const task = await app.invoke<{ id: string }>('create_task', { projectId: project.id, title: `Pulled task ${index}` });
      taskIds.push(task.id);
    }
    await app.invoke('enable_cloud_sync', { projectId: project.id, serverUrl: cloud.url, token: CLOUD_TOKEN, cloudProjectId: null });
    // The first sync (its push of every task) is over before the page opens.
    const synced = async () => (await app.invoke<{ status: string }>('get_sync_status', { projectId: project.id })).status === 'synced';
    for (let waited = 0; !(await synced()); waited += 100) {
      if (waited > 60_000) throw new Error('the first sync did not end');
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await app.page.addInitScript(notificationStandIn);
    await openProjectInPage(app.page, 'Pulled');
  }, 240_000);
  afterAll(async () => {
    await app?.stop();
    await cloud?.close();
  });

  it('shows one notification for a pull that moves a thousand tasks, and one each for a pull of two', async () => {
    const { page } = app;
    await pullNeedsAttention(taskIds.slice(0, MOVED));
    await expect.poll(shown).toEqual([{ title: 'Task Needs Attention', body: '1,000 tasks need attention.' }]);
    // Nothing follows once the burst is over.
    await page.waitForTimeout(AFTER_BURST_MS);
    expect(await shown()).toHaveLength(1);
    await expect.poll(() => page.locator('main [data-task-id]').count()).toBeGreaterThan(0);

    await pullNeedsAttention(taskIds.slice(MOVED));
    await expect
      .poll(async () => (await shown()).slice(1).sort((a, b) => a.body.localeCompare(b.body)))
      .toEqual([
        { title: 'Task Needs Attention', body: `"Pulled task ${MOVED}": Tests are failing` },
        { title: 'Task Needs Attention', body: `"Pulled task ${MOVED + 1}": Tests are failing` },
      ]);
    await page.waitForTimeout(AFTER_BURST_MS);
    expect(await shown()).toHaveLength(3);
    expect(app.pageErrors).toEqual([]);
  });
});
