// Loopback stand-ins for the services the back end talks to, small enough for a
// browser test's main paths: Linear's GraphQL endpoint (reached through
// CORVANITE_LINEAR_API_URL) and a cloud sync server (whose address the user types),
// or any endpoint a test scripts itself. Each records the requests it got and
// answers from what the test gave it.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface Received {
  method: string;
  path: string;
  authorization: string;
  body: unknown;
}

export interface FakeServer {
  url: string;
  received: Received[];
  close(): Promise<void>;
}

// An answer's body is written as JSON, or as these bytes when `raw` is given.
export type Answer = { status: number; body: unknown; raw?: string };
// An answer may wait: a test can hold a request as long as it likes.
type Responder = (request: Received) => Answer | Promise<Answer>;

async function readBody(request: IncomingMessage): Promise<unknown> {
  const chunks: Buffer[] = [];
  for await (const chunk of request) chunks.push(chunk as Buffer);
  const text = Buffer.concat(chunks).toString('utf8');
  try {
    return text === '' ? null : JSON.parse(text);
  } catch {
    return text;
  }
}

// A server that answers every request as `respond` says.
export async function serve(respond: Responder): Promise<FakeServer> {
  const received: Received[] = [];
  const server = createServer((request: IncomingMessage, response: ServerResponse) => {
    void readBody(request).then(async (body) => {
      const entry: Received = {
        method: request.method ?? '',
        path: request.url ?? '',
        authorization: request.headers.authorization ?? '',
        body,
      };
      received.push(entry);
      const answer = await respond(entry);
      response.writeHead(answer.status, { 'Content-Type': 'application/json' });
      response.end(answer.raw ?? JSON.stringify(answer.body));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    received,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

export interface LinearIssue {
  id: string;
  identifier: string;
  title: string;
  description: string | null;
  labels?: { id: string; name: string; color: string }[];
}

// Answers the three queries the back end sends (a search, one issue, every issue)
// with the given issues, each in the fields the back end reads.
export function fakeLinear(issues: LinearIssue[]): Promise<FakeServer> {
  const full = (issue: LinearIssue) => ({
    ...issue,
    createdAt: '2025-01-01T00:00:00.000Z',
    updatedAt: '2025-01-02T00:00:00.000Z',
    state: { name: 'Todo', type: 'unstarted' },
    comments: { nodes: [] },
    labels: { nodes: issue.labels ?? [] },
    project: null,
  });
  return serve(({ body }) => {
    const { query = '', variables = {} } = (body ?? {}) as { query?: string; variables?: { id?: string } };
    if (query.startsWith('query GetIssue')) {
      const issue = issues.find((entry) => entry.id === variables.id);
      return { status: 200, body: issue ? { data: { issue: full(issue) } } : { data: null, errors: [{ message: 'not found' }] } };
    }
    const page = { nodes: issues.map(full), pageInfo: { hasNextPage: false, endCursor: null } };
    return { status: 200, body: { data: { issues: page } } };
  });
}

export const CLOUD_TOKEN = 'cloud-token';

// An event as a pull answers it, as another installation pushed it; `payload` is the
// payload's JSON text.
export interface PulledEvent {
  id: string;
  taskId: string;
  seq: number;
  hlcWall: number;
  hlcCounter: number;
  replicaId: string;
  actorKind: string;
  actorId: string | null;
  eventType: string;
  payload: string;
  timestamp: number;
}

// An element of a pull page as the text a server sends, for what JSON.stringify
// cannot write (a 64-bit integer exactly); `place` is where it sorts.
export interface PulledText {
  place: { hlcWall: number; hlcCounter: number; replicaId: string; id: string };
  text: string;
}

export interface FakeCloud extends FakeServer {
  // Events another replica pushed: the next pulls hand them over, a page at a time.
  queuePull(events: (PulledEvent | PulledText)[]): void;
  // How many events pulls have handed over so far, each counted once.
  pulledCount(): number;
}

// An event another replica made, stamped `wall` (with a counter of 0) and made at
// `timestamp` (the stamp's time unless given); `payload` is written as its JSON text.
export function pulledEvent(event: { id: string; taskId: string; seq: number; wall: number; payload: unknown; timestamp?: number }): PulledEvent {
  return {
    id: event.id,
    taskId: event.taskId,
    seq: event.seq,
    hlcWall: event.wall,
    hlcCounter: 0,
    replicaId: 'elsewhere',
    actorKind: 'user',
    actorId: null,
    eventType: 'x',
    payload: JSON.stringify(event.payload),
    timestamp: event.timestamp ?? event.wall,
  };
}

// Events of another replica, one per task named, each with the payload `payloadOf`
// gives it; their clock is ahead of the local one.
export function eventsFromElsewhere(taskIds: readonly string[], payloadOf: (index: number) => unknown): PulledEvent[] {
  const wall = Date.now() + 60_000;
  return taskIds.map((taskId, index) =>
    pulledEvent({ id: `elsewhere-${wall}-${index}`, taskId, seq: index + 1, wall: wall + index, payload: payloadOf(index) }),
  );
}

type MergeKey = [number, number, string, string];
const placeOf = (event: PulledEvent | PulledText) => ('text' in event ? event.place : event);
const mergeKey = (event: PulledEvent | PulledText): MergeKey => {
  const place = placeOf(event);
  return [place.hlcWall, place.hlcCounter, place.replicaId, place.id];
};
const after = (a: MergeKey, b: MergeKey) => {
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return a[i] > b[i];
  return false;
};

// One account (any email, the password "right"), the projects made through it,
// and an event log per project that takes pushes and, to pull, has `pulled` and
// what the test queues since (the same for every project, in merge order, paged
// after the cursor asked for).
export async function fakeCloud(pulled: readonly PulledEvent[] = []): Promise<FakeCloud> {
  const inMergeOrder = (a: PulledEvent | PulledText, b: PulledEvent | PulledText) => (after(mergeKey(a), mergeKey(b)) ? 1 : after(mergeKey(b), mergeKey(a)) ? -1 : 0);
  const log: (PulledEvent | PulledText)[] = [...pulled].sort(inMergeOrder);
  const handed = new Set<string>();
  const projects: Record<string, { id: string; name: string; key: string; nextNumber: number; createdAt: number; updatedAt: number }> = {};
  const allocated: Record<string, number> = {};
  const server = await serve(({ method, path, authorization, body }) => {
    const route = `${method} ${path.split('?')[0]}`;
    const fields = (body ?? {}) as Record<string, unknown>;
    if (route === 'POST /auth/login' || route === 'POST /auth/register') {
      if (route === 'POST /auth/login' && fields.password !== 'right') return { status: 401, body: 'bad credentials' };
      return { status: 200, body: { token: CLOUD_TOKEN, userId: 'user-1' } };
    }
    if (authorization !== `Bearer ${CLOUD_TOKEN}`) return { status: 401, body: 'unauthorized' };
    if (route === 'GET /projects') return { status: 200, body: Object.values(projects) };
    if (route === 'POST /projects') {
      const id = `cloud-${Object.keys(projects).length + 1}`;
      const next = typeof fields.seedMaxNumber === 'number' ? fields.seedMaxNumber + 1 : 1;
      projects[id] = { id, name: String(fields.name), key: String(fields.key), nextNumber: next, createdAt: 1, updatedAt: 2 };
      return { status: 200, body: projects[id] };
    }
    const [, , id, ...action] = path.split('?')[0].split('/');
    const project = projects[id];
    if (!project) return { status: 404, body: 'no such project' };
    switch (`${method} /${action.join('/')}`) {
      case 'POST /seed-number':
        project.nextNumber = Math.max(project.nextNumber, Number(fields.seedMaxNumber) + 1);
        return { status: 200, body: { nextNumber: project.nextNumber } };
      case 'POST /numbers/allocate': {
        const taskId = String(fields.taskId);
        allocated[taskId] ??= project.nextNumber++;
        return { status: 200, body: { taskId, permanentNumber: allocated[taskId] } };
      }
      case 'POST /events/push':
        return { status: 200, body: { inserted: Array.isArray(fields.events) ? fields.events.length : 0 } };
      case 'GET /events/pull': {
        const query = new URLSearchParams(path.split('?')[1] ?? '');
        const cursor: MergeKey = [
          Number(query.get('afterHlcWall') ?? -1),
          Number(query.get('afterHlcCounter') ?? 0),
          query.get('afterReplicaId') ?? '',
          query.get('afterId') ?? '',
        ];
        const limit = Number(query.get('limit') ?? 1000);
        // The log is in merge order: the first event after the cursor is found by
        // halving, so that paging through a log of many events costs no pass over it.
        let first = 0;
        for (let last = log.length; first < last; ) {
          const middle = (first + last) >> 1;
          if (after(mergeKey(log[middle]), cursor)) last = middle;
          else first = middle + 1;
        }
        const events = log.slice(first, first + limit);
        for (const event of events) handed.add(placeOf(event).id);
        const texts = events.map((event) => ('text' in event ? event.text : JSON.stringify(event)));
        return { status: 200, body: null, raw: `{"events":[${texts.join(',')}],"hasMore":${first + limit < log.length}}` };
      }
      default:
        return { status: 404, body: 'no such route' };
    }
  });
  return {
    ...server,
    queuePull: (events) => {
      // One at a time: a spread of many thousands is past what a call takes.
      for (const event of events) log.push(event);
      log.sort(inMergeOrder);
    },
    pulledCount: () => handed.size,
  };
}
