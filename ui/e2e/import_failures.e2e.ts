// Failed issue searches and imports, told inside their dialog: a Linear endpoint that
// holds its answer (abandoned by Escape, whose late refusal then changes nothing), one
// that refuses the key with a GraphQL error body, a gh that is not logged in, and
// imports of all from a Linear that pages for ever and a gh that lists past its limit.
// No "No issues found" unless a search found nothing, and nothing in the banner.
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type AppSession } from './support/app';
import { fakeProgramsPath, privateGh } from './support/fake_agent';
import { serve, type Answer, type FakeServer } from './support/fake_servers';
import { openProjectInPage, seedProject, type Project } from './support/flows';
import { errorBanner } from './support/page';

const REFUSED_KEY: Answer = {
  status: 401,
  body: { errors: [{ message: 'Authentication required, not authenticated', extensions: { code: 'AUTHENTICATION_ERROR' } }] },
};
const GH_LOGGED_OUT =
  'To get started with GitHub CLI, please run:  gh auth login\nAlternatively, populate the GH_TOKEN environment variable with a GitHub API authentication token.\n';

describe('failed issue searches', () => {
  let app: AppSession;
  let project: Project;
  let linear: FakeServer;
  let ghDir: string;
  // What the Linear stand-in does with the next request.
  let answerLinear: () => Answer | Promise<Answer> = () => REFUSED_KEY;

  async function openFromPalette(page: Page, entry: string, name: string) {
    await page.keyboard.press('Control+k');
    await page.getByRole('option', { name: entry }).click();
    return page.getByRole('dialog', { name });
  }

  // Opens the dialog, searches, and answers it with the failure box it shows.
  async function failedSearch(page: Page, service: 'Linear' | 'GitHub') {
    const dialog = await openFromPalette(page, `Import ${service} issue…`, `Import from ${service}`);
    const field = dialog.getByRole('textbox', { name: `Search ${service} issues...` });
    await field.fill('login');
    await field.press('Enter');
    return { dialog, failure: dialog.getByRole('alert') };
  }

  beforeAll(async () => {
    linear = await serve(() => answerLinear());
    ghDir = await mkdtemp(path.join(tmpdir(), 'corvanite-gh-'));
    await privateGh(ghDir, {});
    await writeFile(path.join(ghDir, 'gh-fake', 'issue-list.err'), GH_LOGGED_OUT);
    await writeFile(path.join(ghDir, 'gh-fake', 'issue-list.exit'), '4');
    app = await launchApp({ env: { PATH: fakeProgramsPath(ghDir), CORVANITE_LINEAR_API_URL: linear.url } });
    project = await seedProject(app, { name: 'Failures', key: 'FAIL' });
    await app.invoke('set_linear_api_key', { projectId: project.id, apiKey: 'lin_api_wrong' });
    await app.invoke('set_github_repo', { projectId: project.id, repo: 'octo/walk' });
    await openProjectInPage(app.page, 'Failures');
  });
  afterAll(async () => {
    await app?.stop();
    await linear?.close();
    await rm(ghDir, { recursive: true, force: true });
  });

  it('abandons a Linear search that gets no answer when Escape closes the dialog', async () => {
    const { page } = app;
    let answer: (reply: Answer) => void = () => {};
    answerLinear = () => new Promise((resolve) => (answer = resolve));
    const dialog = await openFromPalette(page, 'Import Linear issue…', 'Import from Linear');
    const field = dialog.getByRole('textbox', { name: 'Search Linear issues...' });
    await field.waitFor();
    expect(await dialog.textContent()).not.toContain('No issues found');
    await field.fill('login');
    await field.press('Enter');
    await dialog.locator('p', { hasText: 'Searching...' }).waitFor();
    await expect.poll(() => linear.received.length).toBe(1);

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    // The late refusal reaches the page and changes nothing there.
    answer(REFUSED_KEY);
    answerLinear = () => REFUSED_KEY;
    await page.waitForTimeout(1_000);
    expect(await errorBanner(page).count()).toBe(0);
    const again = await openFromPalette(page, 'Import Linear issue…', 'Import from Linear');
    await again.getByRole('textbox', { name: 'Search Linear issues...' }).waitFor();
    const text = await again.textContent();
    expect(text).not.toContain('Searching...');
    expect(text).not.toContain('Search failed');
    expect(text).not.toContain('No issues found');
    await page.keyboard.press('Escape');
    await again.waitFor({ state: 'detached' });
  });

  it("says in the dialog why Linear refused, in the service's own words", async () => {
    const { page } = app;
    const { dialog, failure } = await failedSearch(page, 'Linear');
    await failure.getByText('Search failed: Authentication required, not authenticated').waitFor();
    expect(await failure.textContent()).not.toContain('{');
    expect(await dialog.textContent()).not.toContain('No issues found');
    expect(await errorBanner(page).count()).toBe(0);
    // The whole text is one click away.
    await failure.getByRole('button', { name: 'Details' }).click();
    await failure.getByText('Linear API error: API error 401 Unauthorized: Authentication required, not authenticated').waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  it('says in the dialog that gh is not logged in, without the command line', async () => {
    const { page } = app;
    const { dialog, failure } = await failedSearch(page, 'GitHub');
    await failure.getByText('Search failed: To get started with GitHub CLI, please run: gh auth login').waitFor();
    await failure.getByRole('button', { name: 'Details' }).click();
    const details = (await failure.textContent()) ?? '';
    expect(details).toContain('gh issue list failed: To get started');
    expect(details).toContain('GH_TOKEN');
    expect(details).not.toContain('--repo');
    expect(details).not.toContain('--json');
    expect(await dialog.textContent()).not.toContain('No issues found');
    expect(await errorBanner(page).count()).toBe(0);
    expect(app.pageErrors).toEqual([]);
  });

  it('stops an import of all that pages for ever, says why in the dialog, and imports nothing', async () => {
    const { page } = app;
    let pages = 0;
    answerLinear = () => {
      pages += 1;
      const nodes = Array.from({ length: 100 }, (_, i) => ({
        id: `id-${pages}-${i}`,
        identifier: `END-${pages * 100 + i}`,
        title: 'Endless',
        createdAt: 'a',
        updatedAt: 'b',
      }));
      return { status: 200, body: { data: { issues: { nodes, pageInfo: { hasNextPage: true, endCursor: `c${pages}` } } } } };
    };
    const listed = Array.from({ length: 1001 }, (_, i) => ({
      number: i + 1,
      title: 'Listed',
      body: '',
      url: `https://github.com/octo/walk/issues/${i + 1}`,
      state: 'OPEN',
      labels: [],
    }));
    await writeFile(path.join(ghDir, 'gh-fake', 'issue-list.out'), JSON.stringify(listed));
    await writeFile(path.join(ghDir, 'gh-fake', 'issue-list.err'), '');
    await writeFile(path.join(ghDir, 'gh-fake', 'issue-list.exit'), '0');
    const cases = [
      { service: 'Linear', error: 'Linear API error: the listing has more than 100 pages' },
      { service: 'GitHub', error: 'gh listed more than the 1000 issues asked for' },
    ] as const;
    for (const { service, error } of cases) {
      const dialog = await openFromPalette(page, `Import ${service} issue…`, `Import from ${service}`);
      await dialog.getByRole('button', { name: 'Import All' }).click();
      await dialog.getByRole('alert').getByText(error).waitFor();
      expect(await errorBanner(page).count()).toBe(0);
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    }
    expect(pages).toBe(100);
    expect(await app.invoke('list_tasks', { projectId: project.id })).toEqual([]);
    expect(app.pageErrors).toEqual([]);
  });
});
