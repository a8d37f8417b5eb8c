// A task whose stand-in agent is running, opened in the page, for the tests of the
// tool approval centre: its hooks post requests as the agent's hook command would,
// and the centre's dialog and its card are found by their roles.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import type { Locator } from 'playwright-core';
import { expect, vi } from 'vitest';
import type { AppSession } from './app';
import { hooksOf, launchWithAgent, type AgentHooks } from './fake_agent';
import { openProjectInPage, seedProject, type Task } from './flows';

export interface ApprovalSession {
  app: AppSession;
  hooks: AgentHooks;
  // The folder the agent works in.
  worktree: string;
  centre: Locator;
  card: Locator;
  // The waiting requests the centre lists.
  entries: Locator;
}

export async function startApprovalSession(name: string, key: string): Promise<ApprovalSession> {
  const { app, recordDir } = await launchWithAgent();
  const project = await seedProject(app, { name, key });
  const task = await app.invoke<Task>('create_task', { projectId: project.id, title: 'Ask for everything' });
  await openProjectInPage(app.page, name);
  await app.invoke('start_task', { projectId: project.id, taskId: task.id, plan: false });
  await vi.waitFor(async () => expect(await app.invoke<string>('session_output', { taskId: task.id })).toContain('fake claude ready'), {
    timeout: 20_000,
    interval: 100,
  });
  const hooks = await hooksOf(recordDir);
  const worktree = (await readFile(path.join(recordDir, 'cwd'), 'utf8')).trim();
  const centre = app.page.getByRole('dialog', { name: /Tool Approvals/ });
  return {
    app,
    hooks,
    worktree,
    centre,
    card: centre.getByRole('region', { name: 'Selected request' }),
    entries: centre.getByRole('list', { name: 'Pending requests' }).getByRole('listitem'),
  };
}
