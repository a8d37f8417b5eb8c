// The panels of an agent's work, walked once in the page against the back end:
// the terminal (collapsed and expanded again), the tool approval centre (its keys
// while a failed "Describe with AI" has disabled the focused button, allow and
// deny), the review panel (a commit's diff, a review comment, the merge) and the
// transcript viewer. The agent is the test suite's stand-in, first on PATH; what
// the real agent would do (a tool request, a commit, a transcript) the test does
// in its place.
import { execFile } from 'node:child_process';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { AppSession } from './support/app';
import { hooksOf, launchWithAgent, type AgentHooks } from './support/fake_agent';
import { openProjectInPage, seedProject, type Project, type Task } from './support/flows';
import { errorBanner } from './support/page';

interface SessionTask extends Task {
  session: { sessionId: string; running: boolean } | null;
}

const run = promisify(execFile);

describe('the panels of an agent session', () => {
  let app: AppSession;
  let project: Project;
  let task: SessionTask;
  let recordDir: string;
  let hooks: AgentHooks;

  const readTask = () => app.invoke<SessionTask>('get_task', { projectId: project.id, taskId: task.id });
  const askToRun = (command: string) =>
    hooks.post({ hook_event_name: 'PreToolUse', tool_name: 'Bash', tool_input: { command }, cwd: '/tmp' });

  beforeAll(async () => {
    ({ app, recordDir } = await launchWithAgent());
    project = await seedProject(app, { name: 'Panels', key: 'PNL' });
    task = await app.invoke<SessionTask>('create_task', { projectId: project.id, title: 'Walk the panels' });
    await openProjectInPage(app.page, 'Panels');
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('starts the agent, collapses its terminal and brings it back', async () => {
    const { page } = app;
    await page.getByRole('list', { name: 'Tasks' }).getByRole('listitem').filter({ hasText: 'Walk the panels' }).click();
    await page.getByRole('button', { name: /^Start/ }).click();
    await expect.poll(() => app.invoke<string>('session_output', { taskId: task.id })).toContain('fake claude ready');
    hooks = await hooksOf(recordDir);
    const terminal = page.getByRole('region', { name: 'Agent session' });
    await terminal.locator('.xterm-screen').waitFor();
    await terminal.getByRole('button', { name: 'Collapse terminal' }).click();
    await terminal.locator('.xterm').waitFor({ state: 'detached' });
    await terminal.getByRole('button', { name: 'Expand terminal' }).click();
    await terminal.locator('.xterm-screen').waitFor();
    expect(app.pageErrors).toEqual([]);
  });

  it('keeps the approval keys working after a failed description, and answers allow and deny', async () => {
    const { page } = app;
    // The second request is sent once the first is listed, so "d" (on the first) meets the one to deny.
    const denied = askToRun('rm -rf build');
    const approve = page.getByRole('region', { name: 'Needs Attention' }).getByRole('button', { name: /Approve/ });
    await approve.waitFor();
    const allowed = askToRun('make test');
    await approve.click();
    const centre = page.getByRole('dialog', { name: /Tool Approvals/ });
    await centre.getByText('2 requests waiting on you', { exact: false }).waitFor();

    // No API key is stored: the description fails, and the button that had the focus was disabled meanwhile.
    await centre.getByRole('button', { name: 'Describe with AI' }).click();
    await centre.locator('.form-error').waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.closest('[role="dialog"]') != null)).toBe(true);
    await page.keyboard.press('d');
    expect(await denied).toContain('"permissionDecision":"deny"');

    await centre.getByText('1 request waiting on you', { exact: false }).waitFor();
    await centre.getByRole('button', { name: 'Allow a', exact: true }).focus();
    await page.keyboard.press('a');
    expect(await allowed).toContain('"permissionDecision":"allow"');
    await centre.getByText('No pending approvals').waitFor();
    await centre.getByRole('button', { name: 'Close' }).click();
    await centre.waitFor({ state: 'detached' });
    expect(app.pageErrors).toEqual([]);
  });

  it('reviews the commit the agent made, merges it, and shows the session transcript', async () => {
    const { page } = app;
    // What the agent would leave behind: a commit in its worktree and its transcript.
    const worktree = (await readFile(path.join(recordDir, 'cwd'), 'utf8')).trim();
    await writeFile(path.join(worktree, 'WALK.md'), 'Every panel, once.\n');
    const git = (...args: string[]) => run('git', ['-C', worktree, ...args], { env: { PATH: '/usr/bin:/bin', HOME: app.homeDir } });
    await git('add', 'WALK.md');
    await git('commit', '--quiet', '-m', 'Add the walk notes');
    const sessionId = (await readTask()).session!.sessionId;
    const transcriptDir = path.join(app.homeDir, '.claude', 'projects', '-walk');
    await mkdir(transcriptDir, { recursive: true });
    const lines = [
      { type: 'user', uuid: 'u-1', message: { role: 'user', content: 'Walk every panel once.' } },
      { type: 'assistant', uuid: 'u-2', message: { role: 'assistant', content: [{ type: 'text', text: 'Noted the walk in WALK.md.' }] } },
    ];
    await writeFile(path.join(transcriptDir, `${sessionId}.jsonl`), lines.map((line) => JSON.stringify(line)).join('\n') + '\n');

    await app.invoke('session_input', { taskId: task.id, data: 'exit\r' });
    await expect.poll(async () => (await readTask()).state, { timeout: 20_000 }).toBe('in_review');

    const review = page.getByRole('region', { name: 'Review' });
    await review.getByRole('navigation', { name: 'Branches and commits' }).getByText('Add the walk notes').click();
    await review.getByRole('region', { name: 'Diff' }).getByText('Every panel, once.').waitFor();
    await review.getByRole('textbox', { name: 'Review comment' }).fill('Looks complete.');
    await review.getByRole('button', { name: 'Comment', exact: true }).click();
    await page.getByRole('region', { name: 'Activity' }).getByText('Looks complete.').waitFor();
    await review.getByRole('button', { name: 'Collapse review panel' }).click();
    await review.getByRole('button', { name: 'Expand review panel' }).click();

    await review.getByRole('button', { name: 'Merge' }).click();
    await page.getByText('Merged', { exact: true }).waitFor();
    expect((await readTask()).state).toBe('done');
    // Merged work leaves nothing to review on the branch.
    await review.waitFor({ state: 'detached' });

    await page.getByRole('region', { name: 'Activity' }).getByRole('button', { name: 'View transcript' }).first().click();
    const viewer = page.getByRole('dialog', { name: 'Agent transcript' });
    await viewer.getByText('Noted the walk in WALK.md.').waitFor();
    await viewer.getByRole('textbox', { name: 'Search transcript' }).fill('every panel');
    await viewer.getByText('Walk every panel once.').waitFor();
    expect(await viewer.getByText('Noted the walk in WALK.md.').count()).toBe(0);
    await page.keyboard.press('Escape');
    await viewer.waitFor({ state: 'detached' });

    expect(await errorBanner(page).count()).toBe(0);
    expect(app.pageErrors).toEqual([]);
  });
});
