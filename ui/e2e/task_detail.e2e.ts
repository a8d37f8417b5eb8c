// The task detail against the back end: the title, the description with its
// @-mentions, task links and hostile Markdown, labels and comments.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { launchApp, type AppSession } from './support/app';
import { openProjectInPage, seedProject, type Project, type Task } from './support/flows';
import { allowClipboard, errorBanner, expectCopiedNote } from './support/page';

interface FullTask extends Task {
  description: string;
  labels: string[];
  codeRefs: { repo: string; path: string }[];
  comments: { body: string }[];
}

// Its branch name is longer than the branch chip may grow.
const LONG_TITLE = 'Move the checkout totals into one place and show them everywhere';

describe('the task detail', () => {
  let app: AppSession;
  let project: Project;
  const tasks: Record<string, FullTask> = {};

  const readTask = (title: string) =>
    app.invoke<FullTask>('get_task', { projectId: project.id, taskId: tasks[title].id });

  // Opens a task from the list; the detail is there once its title is.
  async function openTask(page: Page, title: string): Promise<void> {
    if ((await page.getByLabel('Task title').count()) > 0) await page.getByRole('button', { name: 'Back to list' }).click();
    await page.getByRole('list', { name: 'Tasks' }).getByRole('listitem').filter({ hasText: title }).click();
    await expect.poll(() => page.getByLabel('Task title').inputValue()).toBe(title);
  }

  // Types a new description into the (empty) editor and leaves it, which saves it.
  async function writeDescription(page: Page, text: string): Promise<void> {
    const editor = page.getByRole('textbox', { name: 'Description' });
    await editor.fill(text);
    await editor.press('Escape');
  }

  beforeAll(async () => {
    app = await launchApp();
    project = await seedProject(app, { name: 'Detail', key: 'DET' });
    const titles = ['Rename me', 'Mention files', 'Link to another', 'Hostile text', 'Label and comment', LONG_TITLE];
    for (const title of titles) {
      tasks[title] = await app.invoke<FullTask>('create_task', { projectId: project.id, title });
    }
    await openProjectInPage(app.page, 'Detail');
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('renames a task, and a title of only spaces reverts without a change', async () => {
    const { page } = app;
    await openTask(page, 'Rename me');
    const title = page.getByLabel('Task title');
    await title.fill('Renamed task');
    await title.press('Enter');
    await expect.poll(async () => (await readTask('Rename me')).title).toBe('Renamed task');
    const events = await app.invoke<unknown[]>('list_events', { projectId: project.id, taskId: tasks['Rename me'].id });

    await title.fill('   ');
    await title.press('Tab');
    await expect.poll(() => title.inputValue()).toBe('Renamed task');
    expect(await app.invoke<unknown[]>('list_events', { projectId: project.id, taskId: tasks['Rename me'].id })).toHaveLength(events.length);
    // The list row carries the new name too.
    await page.getByRole('button', { name: 'Back to list' }).click();
    await page.getByRole('list', { name: 'Tasks' }).getByText('Renamed task').waitFor();
  });

  it('adds a code reference when a file is picked after @', async () => {
    const { page } = app;
    await openTask(page, 'Mention files');
    const editor = page.getByRole('textbox', { name: 'Description' });
    await editor.click();
    await editor.pressSequentially('See @login');
    const files = page.getByRole('listbox', { name: 'Files' });
    await files.getByRole('option').filter({ hasText: 'src/login.ts' }).waitFor();
    await editor.press('Enter');

    // The chip comes with the pick, before the description is saved.
    const chips = page.getByRole('region', { name: 'Code references' });
    await chips.getByText(/\/src\/login\.ts$/).waitFor();
    await editor.press('Escape');
    await expect.poll(async () => (await readTask('Mention files')).description).toMatch(/^See @.+\/src\/login\.ts $/);
    expect((await readTask('Mention files')).codeRefs).toMatchObject([{ path: 'src/login.ts' }]);
  });

  it('opens the task a key in the description names, and leaves unknown keys as text', async () => {
    const { page } = app;
    const target = tasks['Hostile text'];
    await openTask(page, 'Link to another');
    await writeDescription(page, `Depends on DET-${target.number} and on DET-999.`);
    const description = page.getByRole('region', { name: 'Description' });
    await description.getByRole('button', { name: `DET-${target.number}` }).waitFor();
    expect(await description.getByRole('button', { name: 'DET-999' }).count()).toBe(0);
    await description.getByText('DET-999', { exact: false }).waitFor();

    await description.getByRole('button', { name: `DET-${target.number}` }).click();
    await expect.poll(() => page.getByLabel('Task title').inputValue()).toBe('Hostile text');
  });

  it('shows hostile Markdown as inert text', async () => {
    const { page } = app;
    await openTask(page, 'Hostile text');
    const hostile = [
      '<img src=x onerror="window.__pwned = 1">',
      '<script>window.__pwned = 2</script>',
      '[run me](javascript:window.__pwned=3)',
      '<a href="javascript:window.__pwned=4">raw link</a>',
      '[the docs](https://docs.example.invalid/guide)',
    ].join('\n\n');
    await writeDescription(page, hostile);
    const description = page.getByRole('region', { name: 'Description' });
    await description.getByText('<img src=x onerror="window.__pwned = 1">').waitFor();
    await description.getByText('<script>window.__pwned = 2</script>').waitFor();
    expect(await description.locator('img, script, iframe').count()).toBe(0);
    // The javascript: address is dropped: the link leads nowhere.
    const link = description.getByText('run me');
    expect(await link.evaluate((element) => element.closest('a')?.getAttribute('href') ?? null)).toBeNull();
    await link.click();
    expect(await page.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined();
    // An ordinary link opens in a window of its own, never in place of the app.
    await app.context.route('https://docs.example.invalid/**', (route) => route.fulfill({ body: 'the docs' }));
    const [opened] = await Promise.all([app.context.waitForEvent('page'), description.getByText('the docs').click()]);
    await opened.waitForLoadState();
    expect(opened.url()).toBe('https://docs.example.invalid/guide');
    expect(await opened.evaluate(() => window.opener)).toBeNull();
    await opened.close();
    expect(new URL(page.url()).pathname).toBe('/');
    expect((await readTask('Hostile text')).description).toBe(hostile);
  });

  it('creates a label, adds it to the task, and adds a comment', async () => {
    const { page } = app;
    await openTask(page, 'Label and comment');
    await page.getByRole('button', { name: 'Add label' }).click();
    const panel = page.getByRole('dialog', { name: 'Labels' });
    await panel.getByLabel('Search or create label').fill('Payments');
    const create = panel.getByRole('group', { name: 'Create new label' });
    await create.getByRole('radio', { name: '#10b981' }).click();
    await create.getByRole('button', { name: 'Create' }).click();
    await panel.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Remove label Payments' }).waitFor();
    expect(await app.invoke('list_labels', { projectId: project.id })).toMatchObject([{ name: 'Payments', color: '#10b981' }]);
    expect((await readTask('Label and comment')).labels).toEqual(['Payments']);

    const comment = page.getByRole('textbox', { name: 'Comment' });
    await comment.fill('Checked with the **payments** team.');
    await page.getByRole('button', { name: 'Comment', exact: true }).click();
    expect(await comment.inputValue()).toBe('');
    // The comment shows in the activity, rendered.
    await page.getByRole('region', { name: 'Activity' }).locator('strong', { hasText: 'payments' }).waitFor();
    expect((await readTask('Label and comment')).comments).toMatchObject([{ body: 'Checked with the **payments** team.' }]);
    expect(await errorBanner(page).count()).toBe(0);
  });

  it('copies the branch name with a lasting note, and cuts it with an ellipsis in a small window', async () => {
    const { page } = app;
    await openTask(page, LONG_TITLE);
    const chip = page.getByRole('button', { name: /^Branch / });
    const name = (await chip.getAttribute('aria-label'))!.replace(/^Branch /, '');
    await allowClipboard(page);
    await expectCopiedNote(page, chip, name);

    await page.setViewportSize({ width: 1024, height: 700 });
    try {
      const text = chip.locator('.chip-text');
      await expect.poll(() => text.evaluate((element) => element.scrollWidth > element.clientWidth)).toBe(true);
      expect(await text.evaluate((element) => getComputedStyle(element).textOverflow)).toBe('ellipsis');
      expect(await text.textContent()).toBe(name);
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });

  it('shows "Generate sub-tasks" on a hovered comment without moving what follows', async () => {
    const { page } = app;
    await app.invoke('add_comment', { projectId: project.id, taskId: tasks[LONG_TITLE].id, body: 'Split this into the cart part and the receipt part.' });
    await openTask(page, LONG_TITLE);
    const comment = page.getByRole('region', { name: 'Activity' }).locator('.comment-body', { hasText: 'cart part' });
    await comment.waitFor();
    const generate = comment.getByRole('button', { name: 'Generate sub-tasks' });
    const below = page.getByRole('textbox', { name: 'Comment' });
    await page.mouse.move(1, 1);
    expect(await generate.isVisible()).toBe(false);
    const before = (await below.boundingBox())!;
    await comment.hover();
    await generate.waitFor({ state: 'visible' });
    expect((await below.boundingBox())!.y).toBe(before.y);
  });

  // More events than one page: the newest show first, the older ones as the
  // timeline is scrolled back, each once and in order; an edit adds its own.
  it('reads a long history from its newest end, and older events as the timeline is scrolled back', async () => {
    const { page } = app;
    const { id: taskId } = await app.invoke<FullTask>('create_task', { projectId: project.id, title: 'Long story' });
    const edits = 450;
    for (let index = 0; index < edits; index++) {
      const lastTitle = index === edits - 2;
      if (index % 2 === 1) await app.invoke('set_description', { projectId: project.id, taskId, description: `Step ${index}` });
      else await app.invoke('set_title', { projectId: project.id, taskId, title: lastTitle ? 'Long story' : `Long story ${index}` });
    }
    // Made behind the page's back: a reload of the list shows it.
    if ((await page.getByLabel('Task title').count()) > 0) await page.getByRole('button', { name: 'Back to list' }).click();
    await page.reload();
    await openTask(page, 'Long story');
    const timeline = page.getByRole('region', { name: 'Activity' }).locator('.timeline');
    const rows = timeline.locator(':scope > li.event-row:not(.older-events)');
    await timeline.getByRole('button', { name: 'Show earlier activity' }).waitFor();
    expect(await timeline.getByText('created the task').count()).toBe(0);
    expect(await rows.count()).toBeLessThan(edits);

    const body = page.getByRole('region', { name: 'Task detail' });
    // Older rows put in above leave the row being read where it was.
    const first = await rows.first().elementHandle();
    const shownBefore = await rows.count();
    const topBefore = await body.evaluate((element, row) => {
      element.scrollTop = 0;
      return row!.getBoundingClientRect().top;
    }, first);
    await expect.poll(() => rows.count()).toBeGreaterThan(shownBefore);
    expect(await first!.evaluate((row) => row.getBoundingClientRect().top)).toBeCloseTo(topBefore, 0);

    await expect
      .poll(async () => {
        await body.evaluate((element) => (element.scrollTop = 0));
        return timeline.getByText('created the task').count();
      }, { timeout: 30_000 })
      .toBe(1);
    expect(await timeline.getByRole('button', { name: 'Show earlier activity' }).count()).toBe(0);
    // The creation and one row for each edit, alternating: nothing doubled or lost.
    expect(await rows.count()).toBe(1 + edits);
    expect(await rows.nth(1).textContent()).toContain('renamed it to "Long story 0"');

    await page.getByLabel('Task title').fill('Long story, told');
    await page.getByLabel('Task title').press('Enter');
    await expect.poll(() => rows.last().textContent()).toContain('renamed it to "Long story, told"');
    expect(await rows.count()).toBe(2 + edits);
  });
});
