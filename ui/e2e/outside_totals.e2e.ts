// What outside sources add up to, through the browser host: a sync server whose
// tasks bring a thousand merge records, a reason of 300 KB, names on a full task, more
// title changes than a task's log takes and a thousand sub-tasks of one task; a Linear
// and a gh whose issue brings ten thousand labels; an agent that makes sub-tasks as
// fast as it can call the tool. Each is refused past its bound with a clear error,
// one record alone, and after each the page opens the tasks it touched, and j and k
// move the cursor as they did before any of it.
import { randomUUID } from 'node:crypto';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { AppSession } from './support/app';
import { benchTable } from './support/bench_table';
import { fakeProgramsPath, launchWithAgent, privateGh } from './support/fake_agent';
import { CLOUD_TOKEN, fakeCloud, fakeLinear, type FakeCloud, type FakeServer, type PulledEvent } from './support/fake_servers';
import { installFrameTiming, summarize, timeKeyPress, type Summary } from './support/frame_timing';
import { openProjectInPage, seedProject, type Project, type Task } from './support/flows';
import { errorBanner } from './support/page';

// The bounds, as the back end's table has them (model/content_bounds.h).
const MAX_TASK_BYTES = 250_000;
const MAX_STORED_TASK_BYTES = MAX_TASK_BYTES + 16_384;
const MAX_SUBTASKS = 200;
const MAX_TASK_LOG_BYTES = 32 * 1024 * 1024;
const ISSUE_LABELS = 100;

const EURO = '\u20ac'; // three bytes in UTF-8
const PRESSES = 20;

// The pulled events, in the order the server hands them over.
function hostileEvents(ids: Record<string, string>): PulledEvent[] {
  const payloads: { taskId: string; payload: object }[] = [];
  const add = (taskId: string, payload: object) => payloads.push({ taskId, payload });
  const created = (taskId: string, title: string, parentId: string | null = null) =>
    add(taskId, { type: 'task_created', number: payloads.length + 1, title, parentId });
  created(ids.merged, 'Merged a thousand times');
  add(ids.merged, {
    type: 'merged',
    summary: 'everything',
    commits: Array.from({ length: 1_000 }, (_, n) => ({ repo: `${'r'.repeat(240)}${n}`, sha: 'a'.repeat(40), shortSha: 'a'.repeat(7), fastForward: false })),
  });
  created(ids.reason, 'A long reason');
  add(ids.reason, { type: 'state_changed', state: 'needs_attention', reason: EURO.repeat(100_000) });
  created(ids.full, 'Filled with comments');
  for (let n = 0; n < 5; n += 1) add(ids.full, { type: 'comment_added', commentId: `c${n}`, body: 'c'.repeat(49_700), kind: null });
  add(ids.full, { type: 'assignee_changed', assignee: EURO.repeat(255) });
  add(ids.full, { type: 'initiative_changed', initiative: EURO.repeat(255) });
  created(ids.parent, 'A thousand parts');
  for (let n = 0; n < 1_010; n += 1) created(randomUUID(), `part ${n}`, ids.parent);
  // Last, so that the status names its refusals: more title changes than the log takes.
  created(ids.renamed, 'Renamed again and again');
  const renames = Math.ceil(MAX_TASK_LOG_BYTES / 3_030) + 300;
  for (let n = 0; n < renames; n += 1) add(ids.renamed, { type: 'title_changed', title: `${String(n).padStart(6, '0')}${EURO.repeat(994)}` });
  const at = Date.now() - 3_600_000;
  return payloads.map(({ taskId, payload }, n) => ({
    id: `pulled-${String(n).padStart(6, '0')}`,
    taskId,
    seq: n + 1,
    hlcWall: at + n,
    hlcCounter: 0,
    replicaId: 'elsewhere',
    actorKind: 'user',
    actorId: null,
    eventType: 'x',
    payload: JSON.stringify(payload),
    timestamp: at + n,
  }));
}

describe('what outside sources add up to', () => {
  let app: AppSession;
  let recordDir: string;
  let project: Project;
  let cloud: FakeCloud;
  let linear: FakeServer;
  let ghDir: string;
  let agentTask: Task;
  const ids = { merged: randomUUID(), reason: randomUUID(), full: randomUUID(), parent: randomUUID(), renamed: randomUUID() };
  const keyFigures: { name: string; figures: Summary }[] = [];

  const taskList = (page: Page) => page.getByRole('list', { name: 'Tasks' });
  const taskJsonBytes = async (taskId: string) =>
    Buffer.byteLength(JSON.stringify(await app.invoke('get_task', { projectId: project.id, taskId })));

  // Opens each task by its title in the page's detail, and back to the list.
  async function opensEach(titles: string[]): Promise<void> {
    const { page } = app;
    for (const title of titles) {
      await taskList(page).getByRole('listitem').filter({ hasText: title }).first().click();
      await expect.poll(() => page.getByLabel('Task title').inputValue()).toBe(title);
      await page.getByRole('button', { name: 'Back to list' }).click();
      await taskList(page).waitFor();
    }
  }

  // j and k over the list, each timed from its keydown to the painted frame that
  // shows the cursor moved.
  async function timeListKeys(name: string): Promise<void> {
    const { page } = app;
    await openProjectInPage(page, 'Totals');
    await taskList(page).getByRole('listitem').first().waitFor();
    const pressed = [];
    for (let press = 0; press < PRESSES + 4; press += 1) pressed.push(await timeKeyPress(page, press % 2 === 0 ? 'j' : 'k'));
    const timed = pressed.slice(4);
    expect(timed.every((press) => press.changed)).toBe(true);
    keyFigures.push({ name: `j/k ${name}`, figures: summarize(timed.map((press) => press.ms)) });
    expect(await errorBanner(page).count()).toBe(0);
    expect(app.pageErrors).toEqual([]);
  }

  // One MCP tool call as the running agent makes it: its text, or its refusal.
  let mcp: { url: string; authorization: string };
  async function callTool(name: string, args: Record<string, unknown>): Promise<{ ok: boolean; text: string }> {
    const response = await fetch(mcp.url, {
      method: 'POST',
      headers: { Authorization: mcp.authorization, 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name, arguments: args } }),
    });
    const reply = (await response.json()) as { result?: { content: { text: string }[] }; error?: { message: string } };
    return reply.error ? { ok: false, text: reply.error.message } : { ok: true, text: reply.result!.content[0].text };
  }

  beforeAll(async () => {
    cloud = await fakeCloud();
    const labelled = Array.from({ length: 10_000 }, (_, n) => ({ id: `l${n}`, name: `label ${n}`, color: '#ffffff' }));
    linear = await fakeLinear([
      { id: 'lin-1', identifier: 'ENG-1', title: 'Plain', description: null },
      { id: 'lin-2', identifier: 'ENG-2', title: 'Ten thousand labels', description: null, labels: labelled },
    ]);
    ghDir = await mkdtemp(path.join(tmpdir(), 'corvanite-gh-'));
    const ghIssue = (number: number, title: string, labels: unknown[]) => ({
      number,
      title,
      body: '',
      url: `https://github.com/acme/web/issues/${number}`,
      state: 'OPEN',
      labels,
      comments: [],
    });
    const ghLabels = labelled.map((label) => ({ name: label.name, color: 'ffffff' }));
    await privateGh(ghDir, {
      'issue-list': JSON.stringify([ghIssue(1, 'Plain', []), ghIssue(2, 'Ten thousand labels', ghLabels)]),
      'issue-view-1': JSON.stringify(ghIssue(1, 'Plain', [])),
      'issue-view-2': JSON.stringify(ghIssue(2, 'Ten thousand labels', ghLabels)),
    });
    ({ app, recordDir } = await launchWithAgent({ PATH: fakeProgramsPath(ghDir), CORVANITE_LINEAR_API_URL: linear.url }));
    project = await seedProject(app, { name: 'Totals', key: 'TOT' });
    agentTask = await app.invoke<Task>('create_task', { projectId: project.id, title: 'The agent breaks it down' });
    await app.invoke('create_task', { projectId: project.id, title: 'Made here' });
    await installFrameTiming(app.page, { expectedShown: 1 });
    // The figure every later one is held beside: the same page before anything came.
    await timeListKeys('before anything came');
  });
  afterAll(async () => {
    if (keyFigures.length > 0) {
      console.log(benchTable(`j/k in the list after each hostile import (load ${loadavg().map((n) => n.toFixed(1)).join(' ')})`,
        keyFigures.map(({ name, figures }) => ({ name, figures, worst: 'max', target: null }))));
    }
    await app?.stop();
    await Promise.all([cloud?.close(), linear?.close()]);
    if (ghDir) await rm(ghDir, { recursive: true, force: true });
  });

  it('refuses what would take a pulled task, its log or its sub-tasks past their bounds, one event alone', async () => {
    const events = hostileEvents(ids);
    cloud.queuePull(events);
    const made = await fetch(`${cloud.url}/projects`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${CLOUD_TOKEN}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ name: 'Totals', key: 'TOT' }),
    });
    const cloudProject = (await made.json()) as { id: string };
    await app.invoke('enable_cloud_sync', { projectId: project.id, serverUrl: cloud.url, token: CLOUD_TOKEN, cloudProjectId: cloudProject.id });
    const status = () => app.invoke<{ status: string; message?: string }>('get_sync_status', { projectId: project.id });
    await expect.poll(async () => cloud.pulledCount(), { timeout: 120_000 }).toBe(events.length);
    await expect.poll(async () => (await status()).message ?? '', { timeout: 60_000 }).toMatch(
      /^\d+ pulled events refused, the latest pulled-\d+: the history of task \d+ is full: a task's log takes in at most 33554432 bytes of events/,
    );

    for (const taskId of Object.values(ids)) expect(await taskJsonBytes(taskId)).toBeLessThanOrEqual(MAX_STORED_TASK_BYTES);
    const merged = await app.invoke<{ mergeCommits: unknown[] }>('get_task', { projectId: project.id, taskId: ids.merged });
    expect(merged.mergeCommits).toEqual([]);
    const reason = await app.invoke<{ state: string }>('get_task', { projectId: project.id, taskId: ids.reason });
    expect(reason.state).toBe('backlog');
    const full = await app.invoke<{ assignee: string | null; initiative: string | null }>('get_task', { projectId: project.id, taskId: ids.full });
    expect([full.assignee, full.initiative]).toEqual([null, null]);
    expect(await app.invoke<unknown[]>('list_subtasks', { projectId: project.id, parentId: ids.parent })).toHaveLength(MAX_SUBTASKS);
    const renamed = await app.invoke<{ title: string }>('get_task', { projectId: project.id, taskId: ids.renamed });
    expect(renamed.title).not.toBe('Renamed again and again');

    await openProjectInPage(app.page, 'Totals');
    await opensEach(['Merged a thousand times', 'A long reason', 'Filled with comments', 'A thousand parts', renamed.title]);
    await timeListKeys('after the hostile pull');
  });

  it('leaves out a Linear issue of ten thousand labels alone, with none of its labels made', async () => {
    await app.invoke('set_linear_api_key', { projectId: project.id, apiKey: 'lin_api_totals' });
    await expect(app.invoke('import_all_linear_issues', { projectId: project.id })).rejects.toThrow(
      `1 issue imported; ENG-2 not imported: label list is longer than ${ISSUE_LABELS} entries`,
    );
    const labels = await app.invoke<{ name: string }[]>('list_labels', { projectId: project.id });
    expect(labels.filter((label) => label.name.startsWith('label '))).toEqual([]);
    await openProjectInPage(app.page, 'Totals');
    await opensEach(['[ENG-1] Plain']);
    await timeListKeys('after the Linear import');
  });

  it('leaves out a GitHub issue of ten thousand labels alone, with none of its labels made', async () => {
    await app.invoke('set_github_repo', { projectId: project.id, repo: 'acme/web' });
    await expect(app.invoke('import_all_github_issues', { projectId: project.id })).rejects.toThrow(
      `1 issue imported; acme/web#2 not imported: label list is longer than ${ISSUE_LABELS} entries`,
    );
    await expect(app.invoke('import_github_issue', { projectId: project.id, number: 2 })).rejects.toThrow(
      `acme/web#2 not imported: label list is longer than ${ISSUE_LABELS} entries`,
    );
    await openProjectInPage(app.page, 'Totals');
    await opensEach(['[acme/web#1] Plain']);
    await timeListKeys('after the GitHub import');
  });

  it('makes no more sub-tasks for an agent that calls the tool as fast as it can than a task may have', async () => {
    await app.invoke('start_task', { projectId: project.id, taskId: agentTask.id, plan: false });
    await vi.waitFor(async () => expect(await app.invoke<string>('session_output', { taskId: agentTask.id })).toContain('fake claude ready'), {
      timeout: 20_000,
      interval: 100,
    });
    const config = JSON.parse(await readFile(path.join(recordDir, 'mcp-config'), 'utf8')) as {
      mcpServers: Record<string, { url: string; headers: { Authorization: string } }>;
    };
    const server = Object.values(config.mcpServers)[0];
    mcp = { url: server.url, authorization: server.headers.Authorization };
    const replies: { ok: boolean; text: string }[] = [];
    for (let batch = 0; batch < 1_010; batch += 20) {
      replies.push(...(await Promise.all(Array.from({ length: 20 }, (_, n) => callTool('create_subtask', { title: `part ${batch + n}` })))));
    }
    expect(replies.filter((reply) => reply.ok)).toHaveLength(MAX_SUBTASKS);
    const refused = replies.filter((reply) => !reply.ok);
    const { number } = await app.invoke<Task>('get_task', { projectId: project.id, taskId: agentTask.id });
    expect(new Set(refused.map((reply) => reply.text))).toEqual(new Set([`task ${number} has ${MAX_SUBTASKS} sub-tasks, the most a task may have`]));
    expect(await app.invoke<unknown[]>('list_subtasks', { projectId: project.id, parentId: agentTask.id })).toHaveLength(MAX_SUBTASKS);
    expect(await taskJsonBytes(agentTask.id)).toBeLessThanOrEqual(MAX_STORED_TASK_BYTES);
    await app.invoke('stop_session', { projectId: project.id, taskId: agentTask.id });

    await openProjectInPage(app.page, 'Totals');
    await opensEach(['The agent breaks it down']);
    await timeListKeys('after the agent made its sub-tasks');
  });
});
