import { afterEach, describe, expect, it, vi } from 'vitest';
import { createHttpTransport, takeServeToken, TOKEN_STORAGE_KEY, workerPoster, type PostCall } from './http_transport';
import type { ReplyAnswer, ReplyRequest } from './reply_reader';

function jsonResponse(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

// A response whose body the test writes to chunk by chunk.
function streamingResponse() {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  const encoder = new TextEncoder();
  return {
    response: new Response(body, { status: 200, headers: { 'Content-Type': 'text/event-stream' } }),
    write: (text: string) => controller.enqueue(encoder.encode(text)),
  };
}

describe('takeServeToken', () => {
  afterEach(() => {
    sessionStorage.clear();
    history.replaceState(null, '', '/');
  });

  it('moves the token from the fragment into session storage and off the address', () => {
    history.replaceState(null, '', '/index.html?x=1#token=abc123');
    expect(takeServeToken()).toBe('abc123');
    expect(sessionStorage.getItem(TOKEN_STORAGE_KEY)).toBe('abc123');
    expect(location.hash).toBe('');
    expect(location.pathname + location.search).toBe('/index.html?x=1');
  });

  it('keeps using the stored token after a reload without fragment', () => {
    sessionStorage.setItem(TOKEN_STORAGE_KEY, 'kept');
    expect(takeServeToken()).toBe('kept');
  });
});

describe('createHttpTransport', () => {
  it('posts the command with the bearer token and resolves with the value', async () => {
    const fetch = vi.fn(async () => jsonResponse({ ok: true, value: [{ id: 'p1' }] }));
    const transport = createHttpTransport({ token: 't0k', fetch });
    await expect(transport.invoke('list_projects', {})).resolves.toEqual([{ id: 'p1' }]);
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/api/invoke');
    expect(init.method).toBe('POST');
    expect((init.headers as Record<string, string>).Authorization).toBe('Bearer t0k');
    expect(JSON.parse(init.body as string)).toEqual({ cmd: 'list_projects', args: {} });
  });

  it.each([
    ['a command error as its text', jsonResponse({ ok: false, error: 'task not found: 7' }), 'task not found: 7'],
    ['a refused request with its error', jsonResponse({ ok: false, error: 'missing or wrong token' }, 401), 'missing or wrong token'],
    ['a body that is not JSON', new Response('oops', { status: 502 }), 'Corvanite answered get_task with HTTP 502'],
  ])('rejects with %s', async (_name, response, text) => {
    const transport = createHttpTransport({ token: 't', fetch: async () => response });
    await expect(transport.invoke('get_task', {})).rejects.toBe(text);
  });

  it('posts the task lists through their own poster and reads their replies like the others', async () => {
    const fetch = vi.fn(async () => jsonResponse({ ok: true, value: 'small' }));
    const postLargeReads = vi.fn<PostCall>(async (body) =>
      JSON.parse(body).args.projectId === 'broken'
        ? { status: 502, text: 'oops' }
        : { status: 200, text: JSON.stringify({ ok: true, value: [{ id: 't1' }] }) },
    );
    const transport = createHttpTransport({ token: 't', fetch, postLargeReads });
    await expect(transport.invoke('list_tasks', { projectId: 'p1' })).resolves.toEqual([{ id: 't1' }]);
    await expect(transport.invoke('list_all_subtasks', { projectId: 'broken' })).rejects.toBe(
      'Corvanite answered list_all_subtasks with HTTP 502',
    );
    await expect(transport.invoke('list_labels', { projectId: 'p1' })).resolves.toBe('small');
    expect(postLargeReads.mock.calls.map(([body]) => JSON.parse(body).cmd)).toEqual(['list_tasks', 'list_all_subtasks']);
    expect(fetch).toHaveBeenCalledTimes(1);
    postLargeReads.mockRejectedValueOnce('connection refused');
    await expect(transport.invoke('list_tasks', { projectId: 'p1' })).rejects.toBe('Could not reach Corvanite: connection refused');
  });

  it('posts a task list sent ahead at the start with the page fetch, and the later ones through their own poster', async () => {
    const fetch = vi.fn(async () => jsonResponse({ ok: true, value: [{ id: 'ahead' }] }));
    const postLargeReads = vi.fn<PostCall>(async () => ({ status: 200, text: JSON.stringify({ ok: true, value: [{ id: 'later' }] }) }));
    const transport = createHttpTransport({ token: 't', fetch, postLargeReads });
    await expect(transport.invoke('list_task_summaries', { projectId: 'p1' }, { ahead: true })).resolves.toEqual([{ id: 'ahead' }]);
    await expect(transport.invoke('list_task_summaries', { projectId: 'p1' })).resolves.toEqual([{ id: 'later' }]);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(postLargeReads).toHaveBeenCalledTimes(1);
  });

  it('delivers streamed events to their listeners until unlistened', async () => {
    const stream = streamingResponse();
    const fetch = vi.fn(async (url: string) => (url === '/api/events' ? stream.response : jsonResponse({ ok: true, value: null })));
    const transport = createHttpTransport({ token: 't', fetch: fetch as unknown as typeof globalThis.fetch });
    const seen: unknown[] = [];
    const unlisten = transport.listen('task://updated', (payload) => seen.push(payload));
    transport.listen('git://progress', () => seen.push('other'));

    stream.write(': keep-alive\n\nevent: task://updated\ndata: {"projectId":"p","taskId":"t"}\n\n');
    await vi.waitFor(() => expect(seen).toEqual([{ projectId: 'p', taskId: 't' }]));
    unlisten();
    stream.write('event: task://updated\ndata: {}\n\nevent: git://progress\ndata: {}\n\n');
    await vi.waitFor(() => expect(seen).toEqual([{ projectId: 'p', taskId: 't' }, 'other']));
    expect(fetch).toHaveBeenCalledTimes(1);
    const [, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect((init.headers as Record<string, string>).Authorization).toBe('Bearer t');
  });

  it('reopens the event stream after it breaks', async () => {
    let opened = 0;
    const fetch = vi.fn(async () => {
      opened += 1;
      if (opened === 1) return new Response('', { status: 503 });
      const stream = streamingResponse();
      stream.write('event: e\ndata: 1\n\n');
      return stream.response;
    });
    const transport = createHttpTransport({ token: 't', fetch, retryDelaysMs: [1] });
    const seen: unknown[] = [];
    transport.listen('e', (payload) => seen.push(payload));
    await vi.waitFor(() => expect(seen).toEqual([1]));
  });

  it('opens only the four link schemes', async () => {
    const opened: string[] = [];
    const transport = createHttpTransport({ token: 't', fetch: vi.fn(), openWindow: (url) => opened.push(url) });
    await transport.openUrl('https://example.com/pr/1');
    await expect(transport.openUrl('javascript:alert(1)')).rejects.toMatch(/^Only http, https, mailto and tel/);
    expect(opened).toEqual(['https://example.com/pr/1']);
  });
});

describe('workerPoster', () => {
  // A stand-in for the reply reader worker: the test answers what it was sent.
  class FakeWorker {
    static last: FakeWorker;
    sent: ReplyRequest[] = [];
    terminated = false;
    onmessage: ((event: { data: ReplyAnswer }) => void) | null = null;
    onerror: ((event: { preventDefault(): void }) => void) | null = null;
    constructor() {
      FakeWorker.last = this;
    }
    postMessage(request: ReplyRequest) {
      this.sent.push(request);
    }
    terminate() {
      this.terminated = true;
    }
    answer(data: ReplyAnswer) {
      this.onmessage?.({ data });
    }
  }

  afterEach(() => vi.unstubAllGlobals());

  it('hands each call to the worker and answers each with its own reply', async () => {
    vi.stubGlobal('Worker', FakeWorker);
    const post = workerPoster('Bearer t', vi.fn());
    const first = post('{"cmd":"list_tasks"}');
    const second = post('{"cmd":"list_all_subtasks"}');
    const worker = FakeWorker.last;
    expect(worker.sent).toEqual([
      { id: 1, authorization: 'Bearer t', body: '{"cmd":"list_tasks"}' },
      { id: 2, authorization: 'Bearer t', body: '{"cmd":"list_all_subtasks"}' },
    ]);
    worker.answer({ id: 2, failure: 'Failed to fetch' });
    worker.answer({ id: 1, status: 200, text: '[]' });
    await expect(first).resolves.toEqual({ id: 1, status: 200, text: '[]' });
    await expect(second).rejects.toBe('Failed to fetch');
  });

  it('passes the waiting calls and all later ones to the fallback when the worker fails', async () => {
    vi.stubGlobal('Worker', FakeWorker);
    const fallback = vi.fn<PostCall>(async (body) => ({ status: 200, text: `fallback ${body}` }));
    const post = workerPoster('Bearer t', fallback);
    const waiting = post('a');
    const worker = FakeWorker.last;
    worker.onerror?.({ preventDefault: () => {} });
    await expect(waiting).resolves.toMatchObject({ status: 200, text: 'fallback a' });
    await expect(post('b')).resolves.toMatchObject({ text: 'fallback b' });
    expect(worker.terminated).toBe(true);
    expect(worker.sent.map((request) => request.body)).toEqual(['a']);
    expect(fallback.mock.calls.map(([body]) => body)).toEqual(['a', 'b']);
  });
});
