// A large project for the benchmarks whose tasks come in as a user's do when they join
// a cloud project that another installation filled: through the sync import. A
// stand-in cloud makes the other installation's events as the pull asks for them, a
// page at a time (nothing is held: a project of 50,000 realistic tasks is some 450,000
// events and 450 MB), and the host pulls them into a project linked to it.
import type { AppSession } from './app';
import { CLOUD_TOKEN, serve, type FakeServer } from './fake_servers';
import { createGitRepo } from './git_repo';
import { proseOf, type TaskTexts } from './seed_project';

const STATES = ['backlog', 'todo', 'planning', 'in_progress', 'in_review', 'changes_requested', 'needs_attention', 'done', 'canceled'];
const LABELS = ['frontend', 'backend', 'bug', 'performance'];
const LIMIT_MS = 30 * 60_000;

// A version-4 UUID of the kind and the number, so that any event can be made again
// from its place alone.
const uuidOf = (kind: number, n: number) => `${kind.toString(16).padStart(8, '0')}-0000-4000-8000-${n.toString(16).padStart(12, '0')}`;

// The title of the task at `index`, as the benchmarks' other projects have it.
export const importedTitle = (index: number) => `Make the ${LABELS[index % LABELS.length]} part of feature ${index % 97} handle case ${index}`;

// Every task: its creation, its state, then (with texts) its description and comments.
function eventsPerTask(texts?: TaskTexts): number {
  return 2 + (texts ? 1 + texts.comments : 0);
}

function payloadOf(index: number, step: number, texts?: TaskTexts): unknown {
  if (step === 0) return { type: 'task_created', number: index + 1, title: importedTitle(index), parentId: null };
  if (step === 1) return { type: 'state_changed', state: STATES[index % STATES.length] };
  if (!texts) throw new Error('no such event');
  if (step === 2) return { type: 'description_changed', description: proseOf(texts.descriptionChars, index) };
  const comment = step - 3;
  return { type: 'comment_added', commentId: uuidOf(3, index * texts.comments + comment), body: proseOf(texts.commentChars, index * texts.comments + comment) };
}

export interface SeedCloud extends FakeServer {
  events: number;
}

// A cloud with one project that holds `count` tasks of another installation.
export async function seedCloud(count: number, texts?: TaskTexts): Promise<SeedCloud> {
  const perTask = eventsPerTask(texts);
  const events = count * perTask;
  // Stamped a day back, a millisecond apart, in the order made: the merge order.
  const base = Date.now() - 86_400_000;
  const eventText = (at: number) => {
    const index = Math.floor(at / perTask);
    const wall = base + at;
    return JSON.stringify({
      id: uuidOf(2, at),
      taskId: uuidOf(1, index),
      seq: (at % perTask) + 1,
      hlcWall: wall,
      hlcCounter: 0,
      replicaId: 'other-installation',
      actorKind: 'user',
      actorId: null,
      eventType: 'x',
      payload: JSON.stringify(payloadOf(index, at % perTask, texts)),
      timestamp: wall,
    });
  };
  let nextProject = 1;
  const server = await serve(({ method, path, authorization, body }) => {
    const [route, search = ''] = path.split('?');
    if (authorization !== `Bearer ${CLOUD_TOKEN}`) return { status: 401, body: 'unauthorized' };
    const fields = (body ?? {}) as Record<string, unknown>;
    if (method === 'POST' && route === '/projects') {
      const id = `cloud-${nextProject++}`;
      return { status: 200, body: { id, name: String(fields.name), key: String(fields.key), nextNumber: count + 1, createdAt: 1, updatedAt: 2 } };
    }
    const action = route.split('/').slice(3).join('/');
    if (action === 'seed-number') return { status: 200, body: { nextNumber: count + 1 } };
    if (action === 'events/push') return { status: 200, body: { inserted: Array.isArray(fields.events) ? fields.events.length : 0 } };
    if (action === 'events/pull') {
      const query = new URLSearchParams(search);
      const after = query.get('afterHlcWall');
      const start = after === null ? 0 : Number(after) - base + 1;
      const end = Math.min(events, start + Number(query.get('limit') ?? 1000));
      const page: string[] = [];
      for (let at = Math.max(0, start); at < end; at++) page.push(eventText(at));
      return { status: 200, body: null, raw: `{"events":[${page.join(',')}],"hasMore":${end < events}}` };
    }
    return { status: 404, body: 'no such route' };
  });
  return { ...server, events };
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// A project of the host linked to the cloud's, once its first pull has brought in
// every task; its id.
export async function importProject(app: AppSession, cloud: SeedCloud, name: string, key: string, tasks: number): Promise<string> {
  const repo = await createGitRepo(app.homeDir, `repos/${key}`);
  const { id: projectId } = await app.invoke<{ id: string }>('create_project', { name, key, repoPaths: [repo] });
  await app.invoke('enable_cloud_sync', { projectId, serverUrl: cloud.url, token: CLOUD_TOKEN, cloudProjectId: null });
  const started = performance.now();
  for (;;) {
    const status = await app.invoke<{ status: string; lastError?: string | null }>('get_sync_status', { projectId });
    if (status.status === 'synced') {
      const listed = await app.invoke<unknown[]>('list_task_summaries', { projectId });
      if (listed.length >= tasks) return projectId;
    }
    if (performance.now() - started > LIMIT_MS) throw new Error(`the import of ${name} did not end: ${JSON.stringify(status)}`);
    await pause(1_000);
  }
}
