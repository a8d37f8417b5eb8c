// Times from elsewhere in the page: a comment that another installation timed at the
// last millisecond 64 bits hold, pulled from the stand-in sync server among good
// events, is refused and named in the sync status while the others come in; and a
// store that an earlier version filled with such a time still opens its task, the
// time drawn as "unknown time".
import { execFile } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import path from 'node:path';
import { promisify } from 'node:util';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type AppSession } from './support/app';
import { CLOUD_TOKEN, fakeCloud, pulledEvent, type FakeCloud, type PulledEvent } from './support/fake_servers';
import { openProjectInPage, seedProject, type Project } from './support/flows';
import { errorBanner } from './support/page';

const TASK_ID = randomUUID();
const LAST_MILLISECOND = '9223372036854775807';

const fromElsewhere = (id: string, seq: number, wall: number, payload: object): PulledEvent =>
  pulledEvent({ id, taskId: TASK_ID, seq, wall, payload });

describe('times from elsewhere', () => {
  let app: AppSession;
  let cloud: FakeCloud;
  let project: Project;

  async function openTask(page: Page): Promise<void> {
    if ((await page.getByLabel('Task title').count()) > 0) await page.getByRole('button', { name: 'Back to list' }).click();
    await page.getByRole('list', { name: 'Tasks' }).getByRole('listitem').filter({ hasText: 'From elsewhere' }).click();
    await expect.poll(() => page.getByLabel('Task title').inputValue()).toBe('From elsewhere');
  }
  const activity = (page: Page) => page.getByRole('region', { name: 'Activity' });

  beforeAll(async () => {
    cloud = await fakeCloud();
    app = await launchApp();
    project = await seedProject(app, { name: 'Clocks', key: 'CLK' });
    const at = Date.now() - 60_000;
    // The comment in the middle is timed past what any date holds, in the text a
    // server sends: JSON.stringify cannot write the number exactly.
    const timedOut = fromElsewhere('timed-out', 2, at + 1, { type: 'comment_added', commentId: 'c-out', body: 'timed out' });
    cloud.queuePull([
      fromElsewhere('created', 1, at, { type: 'task_created', number: 1, title: 'From elsewhere', parentId: null }),
      {
        place: { hlcWall: at + 1, hlcCounter: 0, replicaId: 'elsewhere', id: 'timed-out' },
        text: JSON.stringify(timedOut).replace(`"timestamp":${at + 1}`, `"timestamp":${LAST_MILLISECOND}`),
      },
      fromElsewhere('plain', 3, at + 2, { type: 'comment_added', commentId: 'c-plain', body: 'plain comment' }),
    ]);
    await app.invoke('enable_cloud_sync', { projectId: project.id, serverUrl: cloud.url, token: CLOUD_TOKEN, cloudProjectId: null });
  }, 240_000);
  afterAll(async () => {
    await app?.stop();
    await cloud?.close();
  });

  it('refuses a pulled comment timed past what a date holds, names it, and opens the task', async () => {
    const status = () => app.invoke<{ status: string; message?: string }>('get_sync_status', { projectId: project.id });
    await expect
      .poll(async () => (await status()).message ?? '', { timeout: 60_000 })
      .toBe('pulled event timed-out refused: timestamp is outside its range of -62135596800000 to 253402300799999');

    const { page } = app;
    await openProjectInPage(page, 'Clocks');
    await openTask(page);
    await activity(page).locator('.comment-body', { hasText: 'plain comment' }).waitFor();
    expect(await activity(page).locator('.comment-body', { hasText: 'timed out' }).count()).toBe(0);
    expect(await errorBanner(page).count()).toBe(0);
    expect(app.pageErrors).toEqual([]);
  });

  it('draws a stored time that no date holds as unknown time', async () => {
    // A store that an earlier version filled, which took the time as it came.
    const store = path.join(app.dataDir, 'projects', project.id, 'corvanite.db');
    const sql = `UPDATE events SET timestamp = ${LAST_MILLISECOND} WHERE id = 'plain';`;
    await promisify(execFile)('sqlite3', ['-bail', '-cmd', '.timeout 10000', store, sql]);

    // The page opens the task it had open again after a reload.
    const { page } = app;
    await page.reload();
    await expect.poll(() => page.getByLabel('Task title').inputValue()).toBe('From elsewhere');
    const row = activity(page).locator('.event-row', { hasText: 'plain comment' });
    await row.waitFor();
    expect(await row.locator('.event-time').textContent()).toBe('unknown time');
    expect(await row.locator('.event-time').getAttribute('datetime')).toBeNull();
    expect(await errorBanner(page).count()).toBe(0);
    expect(app.pageErrors).toEqual([]);
  });
});
