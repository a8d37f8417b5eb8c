// Text from outside, drawn by the page against the back end: Markdown nested
// thousands deep, the largest fields that can enter, label colours that are not
// colours, and links in what the agent prints. Each arrives as it would (through
// the back end's commands, the stand-in Linear endpoint or sync server, a store
// written before colours were checked, or the stand-in agent's terminal output), and
// the page stays whole, answers, and fetches or opens nothing it was not meant to.
import { execFile } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type AppSession } from './support/app';
import { launchWithAgent } from './support/fake_agent';
import { CLOUD_TOKEN, fakeCloud, fakeLinear, pulledEvent, type FakeServer, type PulledEvent } from './support/fake_servers';
import { openProjectInPage, searchLinearInPage, seedProject, type Project, type Task } from './support/flows';
import { HEAVIEST_MARKDOWN, TEXT_BOUND, filled } from './support/hostile_markdown';
import { errorBanner } from './support/page';

// The largest title that can enter (issue bounds: 1,000 characters).
const TITLE_BOUND = 1_000;
// The page's nesting bound for Markdown.
const NESTING = 64;

const BEACON = 'https://beacon.invalid/label.png';
const HOSTILE_COLOR = `#fff url(${BEACON})`;

// Descriptions and comments at the bound (100,000 characters) of the kinds of
// Markdown the page's parser takes longest over.
const HEAVY_TEXTS = HEAVIEST_MARKDOWN.map((kind) => kind.text(TEXT_BOUND));

// The largest task that can enter, as another installation's events bring it: every
// field at its bound (names 255, paths 4,096 bytes, symbols 1,000, addresses 2,048,
// commit messages and merge summaries 10,000, ids 128, commit ids 64, the title, the
// description), the heaviest comments until the task holds what a task may (those
// past it are refused), and at last a state whose reason is at its bound, which the
// full task refuses too, then one whose reason is a sentence, which goes in.
const LARGEST_ID = randomUUID();
const hex = (n: number) => n.toString(16).padStart(64, '0');
function largestTaskEvents(title: string): PulledEvent[] {
  const two = [0, 1];
  const payloads: object[] = [
    { type: 'task_created', number: 999, title, parentId: null },
    { type: 'assignee_changed', assignee: filled('Assignee ', 255) },
    { type: 'initiative_changed', initiative: filled('Initiative ', 255) },
    { type: 'model_changed', model: filled('model-', 255) },
    ...two.map((n) => ({ type: 'label_added', label: `${n} ${filled('label ', 98)}` })),
    ...two.map((n) => ({
      type: 'code_ref_added',
      codeRef: { repo: filled(`repo${n}-`, 255), path: filled(`src/${n}/`, 4_096), symbol: filled('Symbol::', 1_000), authoredSha: hex(n), lineHint: 1 },
    })),
    { type: 'pr_created', repo: filled('owner/repo', 255), url: filled('https://github.com/o/r/pull/1?q=', 2_048), number: 1 },
    {
      type: 'commit_recorded',
      repo: filled('repo0-', 255),
      sha: hex(0),
      shortSha: hex(0),
      message: filled('Commit message ', 10_000),
      author: filled('Author ', 255),
      files: [filled('src/0/', 4_096)],
      committedAt: 1_700_000_000_000,
    },
    { type: 'merged', summary: filled('Merged ', 10_000), commits: two.map((n) => ({ repo: filled(`repo${n}-`, 255), sha: hex(n), shortSha: hex(n), fastForward: false })) },
    { type: 'session_started', sessionId: filled('s', 128), workspace: filled('/w', 4_096) },
    { type: 'session_stopped', sessionId: filled('s', 128), reason: filled('stopped ', 1_000) },
    { type: 'description_changed', description: HEAVY_TEXTS[0] },
    ...HEAVY_TEXTS.map((body, n) => ({ type: 'comment_added', commentId: `c${n}`, body })),
    { type: 'state_changed', state: 'needs_attention', reason: HEAVY_TEXTS[1] },
    { type: 'state_changed', state: 'needs_attention', reason: 'Needs a look.' },
  ];
  // Timed an hour ahead: the task was the last to change, first on the list. Its
  // stamps are a minute ahead, as near the clock as a peer's stamps are taken.
  const at = Date.now() + 3_600_000;
  const stamped = Date.now() + 60_000;
  return payloads.map((payload, n) =>
    pulledEvent({ id: `largest-${String(n).padStart(3, '0')}`, taskId: LARGEST_ID, seq: n + 1, wall: stamped + n, payload, timestamp: at + n }),
  );
}

interface HeldTask {
  comments: unknown[];
  codeRefs: unknown[];
  labels: string[];
  pullRequests: unknown[];
  commits: unknown[];
  state: string;
  attentionReason: string | null;
}

describe('text from outside in the page', () => {
  let app: AppSession;
  let project: Project;
  let linear: FakeServer;
  let cloud: FakeServer;
  const requested: string[] = [];

  const taskList = (page: Page) => page.getByRole('list', { name: 'Tasks' });

  async function openTask(page: Page, title: string): Promise<void> {
    if ((await page.getByLabel('Task title').count()) > 0) await page.getByRole('button', { name: 'Back to list' }).click();
    await taskList(page).getByRole('listitem').filter({ hasText: title }).first().click();
    await expect.poll(() => page.getByLabel('Task title').inputValue()).toBe(title);
  }

  beforeAll(async () => {
    linear = await fakeLinear([
      {
        id: 'lin-1',
        identifier: 'ENG-7',
        title: 'Colour from the tracker',
        description: null,
        labels: [{ id: 'label-1', name: 'beacon', color: HOSTILE_COLOR }],
      },
    ]);
    cloud = await fakeCloud(largestTaskEvents(`99 ${filled('Long title ', TITLE_BOUND - '99 '.length)}`));
    app = await launchApp({ env: { CORVANITE_LINEAR_API_URL: linear.url } });
    app.page.on('request', (request) => requested.push(request.url()));
    project = await seedProject(app, { name: 'Outside', key: 'OUT' });
  });
  afterAll(async () => {
    await app?.stop();
    await Promise.all([linear?.close(), cloud?.close()]);
  });

  it('draws Markdown nested thousands deep within the bound, also when the page reopens it', async () => {
    const { page } = app;
    const task = await app.invoke<Task>('create_task', { projectId: project.id, title: 'Deep quotes' });
    await app.invoke('set_description', { projectId: project.id, taskId: task.id, description: `${'>'.repeat(3_000)} deep` });
    await app.invoke('add_comment', { projectId: project.id, taskId: task.id, body: `${'*'.repeat(3_000)}x${'*'.repeat(3_000)}` });
    await app.invoke('add_comment', { projectId: project.id, taskId: task.id, body: `${'- '.repeat(3_000)}listed` });
    await openProjectInPage(page, 'Outside');

    const description = page.getByRole('region', { name: 'Description' });
    const check = async () => {
      await expect.poll(() => description.locator('blockquote').count()).toBe(NESTING);
      expect(await description.locator('.markdown-plain').textContent()).toBe(`${'>'.repeat(3_000 - NESTING)} deep`);
      const comments = page.locator('.comment-body');
      await expect.poll(() => comments.count()).toBe(2);
      expect(await comments.nth(0).textContent()).toContain('x');
      expect(await comments.nth(1).textContent()).toContain('listed');
    };
    await openTask(page, 'Deep quotes');
    await check();

    // The page remembers the open task and opens it again after a reload.
    await page.reload();
    await expect.poll(() => page.getByLabel('Task title').inputValue()).toBe('Deep quotes');
    await check();
    expect(app.pageErrors).toEqual([]);
    await page.getByRole('button', { name: 'Back to list' }).click();
  });

  it('stays answering with the largest task that can enter and a list of many such tasks', async () => {
    const { page } = app;
    const title = (n: number) => `${n} ${filled('Long title ', TITLE_BOUND - `${n} `.length)}`;
    for (let n = 0; n < 30; n += 1) {
      const task = await app.invoke<Task>('create_task', { projectId: project.id, title: title(n) });
      const description = HEAVY_TEXTS[n % HEAVY_TEXTS.length];
      await app.invoke('set_description', { projectId: project.id, taskId: task.id, description });
    }
    // The largest task comes from another installation, linked to this project.
    const made = await fetch(`${cloud.url}/projects`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${CLOUD_TOKEN}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ name: 'Outside', key: 'OUT' }),
    });
    const cloudProject = (await made.json()) as { id: string };
    await app.invoke('enable_cloud_sync', { projectId: project.id, serverUrl: cloud.url, token: CLOUD_TOKEN, cloudProjectId: cloudProject.id });
    const status = () => app.invoke<{ status: string; message?: string }>('get_sync_status', { projectId: project.id });
    await expect.poll(async () => (await status()).message ?? '', { timeout: 60_000 }).toMatch(/refused, the latest largest-\d+: task 999 is full/);
    const largest = await app.invoke<HeldTask>('get_task', { projectId: project.id, taskId: LARGEST_ID });
    // Every field in, the comments up to what the task holds, and the state after them.
    expect(largest.codeRefs).toHaveLength(2);
    expect(largest.labels).toHaveLength(2);
    expect(largest.pullRequests).toHaveLength(1);
    expect(largest.commits).toHaveLength(1);
    expect(largest.comments.length).toBeGreaterThan(0);
    expect(largest.comments.length).toBeLessThan(HEAVY_TEXTS.length);
    expect(largest.state).toBe('needs_attention');
    expect(largest.attentionReason).toBe('Needs a look.');
    // Everything it holds, the program's own records with it, within what a task may hold.
    expect(Buffer.byteLength(JSON.stringify(largest))).toBeLessThanOrEqual(250_000 + 16_384);
    await openProjectInPage(page, 'Outside');

    // The list and the board draw the tasks.
    await taskList(page).getByRole('listitem').filter({ hasText: title(99) }).waitFor();
    await page.getByRole('button', { name: 'Board view' }).click();
    const board = page.getByRole('group', { name: 'Board' });
    await board.getByText(title(29)).waitFor();
    // Its column, needs_attention, is drawn once the board is scrolled to it.
    await board.evaluate((element) => element.scrollTo({ left: element.scrollWidth }));
    await board.getByText(title(99)).waitFor();
    await page.getByRole('button', { name: 'List view' }).click();

    // The largest task opens with its description and every comment in place, and
    // the page answers while their Markdown is drawn: what is typed shows.
    await openTask(page, title(99));
    await expect.poll(() => page.locator('.comment-body').count()).toBe(largest.comments.length);
    const box = page.getByRole('textbox', { name: 'Comment' });
    await box.fill('while drawing');
    expect(await box.inputValue()).toBe('while drawing');

    // Every text is drawn as Markdown in the end.
    await expect.poll(() => page.locator('.markdown-pending').count(), { timeout: 60_000 }).toBe(0);
    await page.getByRole('region', { name: 'Description' }).locator('.markdown').waitFor();
    await expect.poll(() => page.locator('.comment-body .markdown').count()).toBe(largest.comments.length);

    // And the page goes on answering: what is typed shows, and it goes back to the list.
    await box.fill('still here');
    expect(await box.inputValue()).toBe('still here');
    await page.getByRole('button', { name: 'Back to list' }).click();
    await taskList(page).getByRole('listitem').filter({ hasText: title(29) }).waitFor();
    expect(await errorBanner(page).count()).toBe(0);
    expect(app.pageErrors).toEqual([]);
  });

  it('draws a label colour that is not a hex colour in the default colour and fetches nothing for it', async () => {
    const { page } = app;
    await openProjectInPage(page, 'Outside');
    // The tracker's colour, as the import dialog shows the issue.
    const dialog = await searchLinearInPage(page, 'lin_api_colours', 'colour');
    const row = dialog.getByRole('listitem').filter({ hasText: 'ENG-7' });
    await row.getByText('beacon').waitFor();
    await row.getByRole('button', { name: 'Import', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });

    // A store written before colours were checked holds the colour as the tracker gave it.
    const store = path.join(app.dataDir, 'projects', project.id, 'corvanite.db');
    const sql = `UPDATE labels SET color = '${HOSTILE_COLOR}' WHERE name = 'beacon';`;
    await promisify(execFile)('sqlite3', ['-bail', '-cmd', '.timeout 10000', store, sql]);
    await openProjectInPage(page, 'Outside');
    const pill = taskList(page).getByRole('listitem').filter({ hasText: 'Colour from the tracker' }).locator('.label-dot');
    await pill.waitFor();
    // The muted text colour, which the list gives a label without a colour of its own.
    expect(await pill.evaluate((dot) => getComputedStyle(dot).backgroundColor)).toBe('rgb(161, 161, 170)');
    await openTask(page, '[ENG-7] Colour from the tracker');
    await page.getByRole('button', { name: 'Remove label beacon' }).waitFor();

    expect(requested.filter((url) => url.includes('beacon.invalid'))).toEqual([]);
    expect(app.pageErrors).toEqual([]);
  });
});

// An OSC 8 hyperlink: the text shown, the address it leads to.
const hyperlink = (uri: string, text: string) => `\x1b]8;;${uri}\x1b\\${text}\x1b]8;;\x1b\\`;
const DOCS = 'https://example.invalid/docs';

describe('links in the agent terminal', () => {
  let app: AppSession;
  let project: Project;
  let linksDir: string;

  beforeAll(async () => {
    // The stand-in agent prints the file first: two links, each on a line of its own.
    linksDir = await mkdtemp(path.join(tmpdir(), 'corvanite-links-'));
    const printed = path.join(linksDir, 'printed');
    await writeFile(printed, `${hyperlink(DOCS, 'OPEN-DOCS')}\r\n${hyperlink('javascript:alert(document.domain)', 'RUN-SCRIPT')}\r\n`);
    ({ app } = await launchWithAgent({ FAKE_CLAUDE_PRINT_FILE: printed }));
    project = await seedProject(app, { name: 'Links', key: 'LNK' });
    await app.invoke<Task>('create_task', { projectId: project.id, title: 'Print links' });
    await openProjectInPage(app.page, 'Links');
  });
  afterAll(async () => {
    await app?.stop();
    await rm(linksDir, { recursive: true, force: true });
  });

  it('opens a link through the page opener, leaves one outside its schemes, and never navigates the window', async () => {
    const { page, context } = app;
    const dialogs: string[] = [];
    page.on('dialog', (dialog) => {
      dialogs.push(dialog.message());
      void dialog.dismiss();
    });
    // The opened page is answered here: the test reaches no outside address.
    await context.route(`${DOCS}*`, (route) => route.fulfill({ contentType: 'text/plain', body: 'docs' }));
    const popups: Page[] = [];
    context.on('page', (popup) => popups.push(popup));
    const opened = () => popups.map((popup) => popup.url());
    const address = page.url();

    await page.getByRole('list', { name: 'Tasks' }).getByRole('listitem').filter({ hasText: 'Print links' }).click();
    await page.getByRole('button', { name: /^Start/ }).click();
    const terminal = page.getByRole('region', { name: 'Agent session' });
    const screen = terminal.locator('.xterm-screen');
    await screen.waitFor();
    const task = (await app.invoke<Task[]>('list_tasks', { projectId: project.id }))[0];
    await expect.poll(() => app.invoke<string>('session_output', { taskId: task.id })).toContain('fake claude ready');

    // The cell of a line's first characters, from the grid the agent was given.
    await terminal.locator('.xterm').click();
    await page.keyboard.type('size');
    await page.keyboard.press('Enter');
    let grid: RegExpExecArray | null = null;
    await expect.poll(async () => (grid = /size: (\d+) (\d+)/.exec(await app.invoke<string>('session_output', { taskId: task.id })))).not.toBeNull();
    const [rows, cols] = [Number(grid![1]), Number(grid![2])];
    const box = (await screen.boundingBox())!;
    const clickLine = async (line: number) => {
      const x = box.x + (4.5 * box.width) / cols;
      const y = box.y + ((line + 0.5) * box.height) / rows;
      // The terminal finds the link under the pointer as it moves, and opens it on the click.
      await page.mouse.move(x - 5, y);
      await page.mouse.move(x, y);
      await page.mouse.click(x, y);
    };

    await clickLine(0);
    await expect.poll(opened).toEqual([DOCS]);
    // The address outside the schemes leads nowhere: the next link opened is the docs again.
    await clickLine(1);
    await clickLine(0);
    await expect.poll(opened).toEqual([DOCS, DOCS]);

    expect(dialogs).toEqual([]);
    expect(page.url()).toBe(address);
    expect(app.pageErrors).toEqual([]);
  });
});
