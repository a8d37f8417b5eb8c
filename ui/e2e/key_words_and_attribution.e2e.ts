// The page on Linux: key hints in the words of its keyboard ("Ctrl+K",
// "Ctrl+Enter", "Ctrl+Shift+Enter", "Shift+P"), and a timeline that names who did
// what: the agent asked for a tool the user approved, and the program paused the
// session when the agent reported its work done. The agent is the test suite's
// stand-in; its hook posts are made by the test.
import { execFile } from 'node:child_process';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { AppSession } from './support/app';
import { hooksOf, launchWithAgent } from './support/fake_agent';
import { openProjectInPage, seedProject, type Project, type Task } from './support/flows';

interface SessionTask extends Task {
  session: { sessionId: string; running: boolean } | null;
}

interface LoggedEvent {
  actor: { kind: string };
  payload: { type: string; decision?: string };
}

const run = promisify(execFile);
const MAC_GLYPHS = /[⌘⇧↵⏎]/;

describe('key words and attribution', () => {
  let app: AppSession;
  let project: Project;
  let task: SessionTask;
  let recordDir: string;

  const readTask = () => app.invoke<SessionTask>('get_task', { projectId: project.id, taskId: task.id });

  beforeAll(async () => {
    ({ app, recordDir } = await launchWithAgent());
    project = await seedProject(app, { name: 'Words', key: 'WRD' });
    task = await app.invoke<SessionTask>('create_task', { projectId: project.id, title: 'Say it plainly' });
    await openProjectInPage(app.page, 'Words');
  });
  afterAll(async () => {
    await app?.stop();
  });

  it('writes key hints with Ctrl and Shift', async () => {
    const { page } = app;
    await page.getByRole('complementary', { name: 'Sidebar' }).getByText('Ctrl+K', { exact: true }).waitFor();
    await page.getByRole('list', { name: 'Tasks' }).getByRole('listitem').filter({ hasText: 'Say it plainly' }).click();
    const comment = page.getByPlaceholder(/^Leave a comment/);
    expect(await comment.getAttribute('placeholder')).toContain('Ctrl+Enter to comment, Ctrl+Shift+Enter to ask');
    await page.getByRole('button', { name: /^Plan/ }).getByText('Shift+P').waitFor();

    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press('?');
    const help = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await help.getByText('Ctrl+K', { exact: true }).waitFor();
    await help.getByText('Shift+H / Shift+L', { exact: true }).waitFor();
    expect(await help.textContent()).not.toMatch(MAC_GLYPHS);
    await page.keyboard.press('Escape');
    await help.waitFor({ state: 'detached' });
    const placeholders = await page.locator('[placeholder]').evaluateAll((fields) => fields.map((field) => field.getAttribute('placeholder')));
    expect(`${await page.locator('body').textContent()} ${placeholders.join(' ')}`).not.toMatch(MAC_GLYPHS);
  });

  it("names the user's approval and the program's pause as such", async () => {
    const { page } = app;
    await page.getByRole('button', { name: /^Start/ }).click();
    await expect.poll(() => app.invoke<string>('session_output', { taskId: task.id })).toContain('fake claude ready');
    const hooks = await hooksOf(recordDir);

    const allowed = hooks.post({ hook_event_name: 'PreToolUse', tool_name: 'Bash', tool_input: { command: 'make test' }, cwd: '/tmp' });
    await page.getByRole('region', { name: 'Needs Attention' }).getByRole('button', { name: /Approve/ }).click();
    const centre = page.getByRole('dialog', { name: /Tool Approvals/ });
    await centre.getByRole('button', { name: /^Allow a$/ }).click();
    expect(await allowed).toContain('"permissionDecision":"allow"');
    await centre.getByRole('button', { name: 'Close' }).click();
    await centre.waitFor({ state: 'detached' });

    // The agent's work, then its report that it is done: the program stops the session.
    const worktree = (await readFile(path.join(recordDir, 'cwd'), 'utf8')).trim();
    await writeFile(path.join(worktree, 'PLAIN.md'), 'Plain words.\n');
    const git = (...args: string[]) => run('git', ['-C', worktree, ...args], { env: { PATH: '/usr/bin:/bin', HOME: app.homeDir } });
    await git('add', 'PLAIN.md');
    await git('commit', '--quiet', '-m', 'Say it plainly');
    await hooks.post({ hook_event_name: 'Stop', cwd: worktree });
    await expect.poll(async () => (await readTask()).session?.running, { timeout: 20_000 }).toBe(false);

    const events = await app.invoke<LoggedEvent[]>('list_events', { projectId: project.id, taskId: task.id });
    expect(events.find((event) => event.payload.type === 'tool_call_resolved')).toMatchObject({
      actor: { kind: 'agent' },
      payload: { decision: 'user_accepted' },
    });
    expect(events.find((event) => event.payload.type === 'session_paused')?.actor).toEqual({ kind: 'system' });

    const activity = page.getByRole('region', { name: 'Activity' });
    const row = (sentence: string) => activity.locator('.event-line').filter({ hasText: sentence });
    await expect.poll(() => row('asked to use Bash: approved by you').locator('.event-actor').textContent()).toBe('Agent');
    await expect.poll(() => row('paused the agent session').locator('.event-actor').textContent()).toBe('Corvanite');
    expect(app.pageErrors).toEqual([]);
  });
});
