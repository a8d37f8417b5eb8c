// A large project for the benchmarks whose tasks come in as a project in use gets
// them: through the sync import, from a stand-in cloud's log of another
// installation's events (each task created, moved to its state, given a priority and
// a label, and, when `texts` are given, a description and comments).
import { randomUUID } from 'node:crypto';
import type { AppSession } from './app';
import { CLOUD_TOKEN, pulledEvent, type FakeCloud, type PulledEvent } from './fake_servers';
import { createGitRepo } from './git_repo';
import { proseOf, type TaskTexts } from './seed_project';

const STATES = ['backlog', 'todo', 'planning', 'in_progress', 'in_review', 'changes_requested', 'needs_attention', 'done', 'canceled'];
const PRIORITIES = ['none', 'low', 'medium', 'high', 'urgent'];
const LABELS = ['frontend', 'backend', 'bug', 'performance'];
const LABEL_COLORS = ['#3b82f6', '#22c55e', '#ef4444', '#eab308'];
const LIMIT_MS = 1_800_000;

// The payloads of task `index`, in the order the other installation made them.
function payloadsOf(index: number, texts: TaskTexts | undefined): object[] {
  const title = `Make the ${LABELS[index % LABELS.length]} part of feature ${index % 97} handle case ${index}`;
  const payloads: object[] = [{ type: 'task_created', number: index + 1, title, parentId: null }];
  const state = STATES[index % STATES.length];
  if (state !== 'backlog') payloads.push({ type: 'state_changed', state });
  if (index % 3 === 0) payloads.push({ type: 'priority_changed', priority: PRIORITIES[index % PRIORITIES.length] });
  if (index % 4 === 0) payloads.push({ type: 'label_added', label: LABELS[index % LABELS.length] });
  if (texts === undefined) return payloads;
  payloads.push({ type: 'description_changed', description: proseOf(texts.descriptionChars, index) });
  for (let comment = 0; comment < texts.comments; comment++) {
    payloads.push({ type: 'comment_added', commentId: randomUUID(), body: proseOf(texts.commentChars, index * texts.comments + comment) });
  }
  return payloads;
}

// The other installation's log: task after task, stamped in the past (an hour and
// more ago, a millisecond apart), so that no stamp is ahead of this clock.
function eventsOf(count: number, texts: TaskTexts | undefined): PulledEvent[] {
  const events: PulledEvent[] = [];
  const start = Date.now() - 3_600_000 - count * 20;
  for (let index = 0; index < count; index++) {
    const taskId = randomUUID();
    payloadsOf(index, texts).forEach((payload, at) => {
      events.push(pulledEvent({ id: randomUUID(), taskId, seq: at + 1, wall: start + events.length, payload }));
    });
  }
  return events;
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// A project of `count` top-level tasks pulled from `cloud` (linked to it, so that
// later pulls reach it too); returns its id once every task has come in.
export async function seedPulledProject(
  app: AppSession,
  cloud: FakeCloud,
  name: string,
  key: string,
  count: number,
  texts?: TaskTexts,
): Promise<string> {
  // Made first: making many takes seconds, and a connection to the host left idle
  // that long is closed by the host under the next call.
  const events = eventsOf(count, texts);
  const repo = await createGitRepo(app.homeDir, `repos/${key}`);
  const { id: projectId } = await app.invoke<{ id: string }>('create_project', { name, key, repoPaths: [repo] });
  for (const [index, label] of LABELS.entries()) await app.invoke('create_label', { projectId, name: label, color: LABEL_COLORS[index] });
  const before = cloud.pulledCount();
  cloud.queuePull(events);
  await app.invoke('enable_cloud_sync', { projectId, serverUrl: cloud.url, token: CLOUD_TOKEN, cloudProjectId: null });
  const started = performance.now();
  for (;;) {
    const { status } = await app.invoke<{ status: string }>('get_sync_status', { projectId });
    if (cloud.pulledCount() - before >= events.length && status === 'synced') break;
    if (performance.now() - started > LIMIT_MS) throw new Error(`the pull of ${events.length} events did not end (${status})`);
    await pause(500);
  }
  const listed = await app.invoke<unknown[]>('list_task_summaries', { projectId });
  if (listed.length !== count) throw new Error(`${listed.length} of the ${count} pulled tasks are listed`);
  return projectId;
}
