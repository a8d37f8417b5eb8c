// The first session of a user: a project made through the dialog (paths found
// with Tab), demo tasks, a card dragged to Done, and all of it still there
// after a reload.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { launchApp, type AppSession } from './support/app';
import { listTasks, openProjectInPage, seedProject } from './support/flows';
import { createGitRepo } from './support/git_repo';
import { errorBanner, waitForStart } from './support/page';

// Presses on the card, travels to the target in several steps (the board takes
// a press as a drag only past a few pixels) and releases there.
async function dragTo(page: Page, card: Locator, target: Locator): Promise<void> {
  const from = (await card.boundingBox())!;
  const to = (await target.boundingBox())!;
  await page.mouse.move(from.x + from.width / 2, from.y + 20);
  await page.mouse.down();
  await page.mouse.move(from.x + from.width / 2 + 10, from.y + 25, { steps: 3 });
  await page.mouse.move(to.x + to.width / 2, to.y + 60, { steps: 10 });
  await page.mouse.up();
}

describe('a project from the dialog to the board', () => {
  let app: AppSession;
  let repo: string;
  beforeAll(async () => {
    app = await launchApp();
    repo = await createGitRepo(app.homeDir, 'dev/web-app');
    await waitForStart(app.page);
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('creates the project from a name and a path completed with Tab', async () => {
    const { page } = app;
    await page.getByRole('button', { name: 'New project' }).click();
    const dialog = page.getByRole('dialog', { name: 'New project' });
    await dialog.getByLabel('Name').fill('Web app');
    // The key follows the name's initials while it is empty.
    expect(await dialog.getByLabel('Key').inputValue()).toBe('WA');

    const paths = dialog.getByLabel('Repository paths');
    // A refused creation is told in the dialog, which keeps what was typed.
    await paths.fill('~/dev/nowhere');
    await dialog.getByRole('button', { name: 'Create project' }).click();
    await expect
      .poll(() => dialog.getByRole('alert').textContent())
      .toBe(`repo path does not exist: ${app.homeDir}/dev/nowhere`);
    expect(await errorBanner(page).count()).toBe(0);
    expect(await dialog.getByLabel('Name').inputValue()).toBe('Web app');

    await paths.fill('~/De');
    await paths.press('Tab');
    const suggestions = dialog.getByRole('listbox', { name: 'Path suggestions' });
    // Names are matched ignoring case; folders carry a slash.
    await suggestions.getByRole('option', { name: 'dev/' }).waitFor();
    await paths.press('Tab');
    expect(await paths.inputValue()).toBe('~/dev/');
    await paths.press('w');
    await paths.press('Tab');
    await suggestions.getByRole('option', { name: 'web-app/' }).waitFor();
    await paths.press('Enter');
    expect(await paths.inputValue()).toBe('~/dev/web-app/');
    // Completing keeps the focus in the field.
    expect(await paths.evaluate((field) => field === document.activeElement)).toBe(true);

    await dialog.getByRole('button', { name: 'Create project' }).click();
    await dialog.waitFor({ state: 'hidden' });
    await page.getByRole('heading', { level: 1, name: 'Web app' }).waitFor();
    const [project] = await app.invoke<{ key: string; repoPaths: string[] }[]>('list_projects');
    expect(project).toMatchObject({ key: 'WA', repoPaths: [repo] });
  });

  it('seeds demo tasks, drags a card to Done and keeps both over a reload', async () => {
    const { page } = app;
    await page.getByRole('button', { name: 'Seed demo tasks' }).click();
    await page.getByRole('list', { name: 'Tasks' }).getByRole('listitem').first().waitFor();

    await page.getByRole('button', { name: 'Board view' }).click();
    const board = page.getByRole('group', { name: 'Board' });
    const done = board.getByRole('region', { name: 'Done' });
    const attention = board.getByRole('region', { name: 'Needs Attention' });
    // The board scrolls sideways; bring Done and its neighbour column into view.
    await done.scrollIntoViewIfNeeded();
    const card = attention.getByRole('article').first();
    const title = (await card.getAttribute('aria-label'))!;
    const doneBefore = await done.getByRole('article').count();

    await dragTo(page, card, done);
    await done.getByRole('article', { name: title }).waitFor();
    expect(await attention.getByRole('article', { name: title }).count()).toBe(0);
    expect(await done.getByRole('article').count()).toBe(doneBefore + 1);

    const projectId = (await app.invoke<{ id: string }[]>('list_projects'))[0].id;
    const moved = (await listTasks(app, projectId)).find((task) => task.title === title);
    expect(moved?.state).toBe('done');

    await page.reload();
    await waitForStart(page);
    // The open project and the board presentation come back, with the card in Done.
    await page.getByRole('heading', { level: 1, name: 'Web app' }).waitFor();
    // Only the columns in view draw their cards: Done is brought into view first.
    const doneAgain = page.getByRole('group', { name: 'Board' }).getByRole('region', { name: 'Done' });
    await doneAgain.scrollIntoViewIfNeeded();
    await doneAgain.getByRole('article', { name: title }).waitFor();
    expect(await page.getByRole('button', { name: 'Board view' }).getAttribute('aria-pressed')).toBe('true');

    // A title longer than three lines shows three on its card; a shorter one shows whole.
    const longTitle = `Rework ${'the part that keeps on going '.repeat(10).trim()}`;
    await page.getByLabel('New task').fill(longTitle);
    await page.getByLabel('New task').press('Enter');
    const backlog = page.getByRole('group', { name: 'Board' }).getByRole('region', { name: 'Backlog' });
    const titleLines = (card: Locator) =>
      card.locator('.card-title').evaluate((element) => {
        const line = parseFloat(getComputedStyle(element).lineHeight);
        return { shown: Math.round(element.clientHeight / line), whole: Math.round(element.scrollHeight / line) };
      });
    const longCard = backlog.getByRole('article', { name: longTitle });
    await backlog.scrollIntoViewIfNeeded();
    await longCard.waitFor();
    const long = await titleLines(longCard);
    expect(long.shown).toBe(3);
    expect(long.whole).toBeGreaterThan(3);
    const short = await titleLines(backlog.getByRole('article').filter({ hasNotText: 'keeps on going' }).first());
    expect(short.shown).toBe(short.whole);

    // A press without a drag opens the card, and a reload comes back to that task.
    await doneAgain.scrollIntoViewIfNeeded();
    await doneAgain.getByRole('article', { name: title }).click();
    await expect.poll(() => page.getByLabel('Task title').inputValue()).toBe(title);
    await page.reload();
    await expect.poll(() => page.getByLabel('Task title').inputValue()).toBe(title);
    expect(await errorBanner(page).count()).toBe(0);
  });

  // Only a few of the nine columns fit the window: a card held near the board's
  // right edge scrolls the board until Done comes into view, and is dropped there.
  it('scrolls the board while a dragged card is held near its edge', async () => {
    const { page } = app;
    await page.getByRole('button', { name: 'Back to list' }).click();
    const board = page.getByRole('group', { name: 'Board' });
    await board.evaluate((element) => (element.scrollLeft = 0));
    const done = board.getByRole('region', { name: 'Done' });
    const doneInView = () =>
      board.evaluate((element) => {
        const column = element.querySelector('[data-column-state="done"]')!.getBoundingClientRect();
        const box = element.getBoundingClientRect();
        return column.left >= box.left && column.right <= box.right;
      });
    expect(await doneInView()).toBe(false);

    const card = board.getByRole('region', { name: 'Backlog' }).getByRole('article').first();
    const title = (await card.getAttribute('aria-label'))!;
    const from = (await card.boundingBox())!;
    const edge = (await board.boundingBox())!;
    await page.mouse.move(from.x + from.width / 2, from.y + 20);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width / 2 + 10, from.y + 25, { steps: 3 });
    await page.mouse.move(edge.x + edge.width - 8, from.y + 25, { steps: 10 });
    // The pointer stands still; the board moves beneath it.
    await expect.poll(doneInView, { timeout: 15_000 }).toBe(true);
    const target = (await done.boundingBox())!;
    await page.mouse.move(target.x + target.width / 2, target.y + 60, { steps: 5 });
    await page.mouse.up();
    await done.getByRole('article', { name: title }).waitFor();
    const projectId = (await app.invoke<{ id: string }[]>('list_projects'))[0].id;
    expect((await listTasks(app, projectId)).find((task) => task.title === title)?.state).toBe('done');
    expect(await errorBanner(page).count()).toBe(0);
  });
});

// The cursor's card stays in view as the keys move it: down a column longer than
// the window, across to a column beyond the board's right edge, and back.
describe('the board cursor under the keys', () => {
  let app: AppSession;
  beforeAll(async () => {
    app = await launchApp();
    const project = await seedProject(app, { name: 'Long column', key: 'LNG' });
    // The oldest task, so that the board's first card (where the cursor starts) is in Backlog.
    const done = await app.invoke<{ id: string }>('create_task', { projectId: project.id, title: 'Finished task' });
    await app.invoke('change_state', { projectId: project.id, taskId: done.id, newState: 'done' });
    for (let index = 0; index < 40; index++) {
      await app.invoke('create_task', { projectId: project.id, title: `Backlog task ${index}` });
    }
    await openProjectInPage(app.page, 'Long column');
    await app.page.getByRole('button', { name: 'Board view' }).click();
  });
  afterAll(async () => {
    await app?.stop();
  });

  // The cursor's card: its column and its place there, and whether it lies wholly
  // inside both its column's scrolling box and the board's.
  const cursorCard = (page: Page) =>
    page.evaluate(() => {
      const card = document.querySelector<HTMLElement>('[role="article"][aria-current="true"]');
      if (!card) return null;
      const box = card.getBoundingClientRect();
      const inside = (outer: DOMRect) =>
        box.top >= outer.top - 1 && box.bottom <= outer.bottom + 1 && box.left >= outer.left - 1 && box.right <= outer.right + 1;
      return {
        column: card.closest<HTMLElement>('[data-column-state]')!.dataset.columnState,
        index: Number(card.dataset.index),
        inView: inside(card.closest('.column-cards')!.getBoundingClientRect()) && inside(card.closest('[role="group"]')!.getBoundingClientRect()),
      };
    });

  it('keeps the cursor card in view as j, l and h move it', async () => {
    const { page } = app;
    await page.getByRole('region', { name: 'Backlog' }).getByRole('article').first().waitFor();
    // The first press puts the cursor on the first card; 29 more take it far below the window.
    for (let press = 0; press < 30; press++) await page.keyboard.press('j');
    await expect.poll(() => cursorCard(page)).toEqual({ column: 'backlog', index: 29, inView: true });
    for (let press = 0; press < 3; press++) await page.keyboard.press('k');
    await expect.poll(() => cursorCard(page)).toEqual({ column: 'backlog', index: 26, inView: true });

    // Done lies beyond the board's right edge, past empty columns.
    await page.keyboard.press('l');
    await expect.poll(() => cursorCard(page)).toEqual({ column: 'done', index: 0, inView: true });
    await page.keyboard.press('h');
    await expect.poll(() => cursorCard(page)).toEqual({ column: 'backlog', index: 0, inView: true });
    expect(await errorBanner(page).count()).toBe(0);
  });
});
