// The browser host's transport: commands by POST /api/invoke and events from the
// Server-Sent-Events stream GET /api/events, read with a streaming fetch() since
// EventSource cannot send the Authorization header. The token arrives once in the
// address's fragment (#token=...) and is kept in session storage from then on. The
// task lists' replies are read by a worker (see reply_reader), but for those sent
// ahead at the page's start.
import { EventHub } from './event_hub';
import type { ReplyAnswer, ReplyRequest } from './reply_reader';
import { SseParser } from './sse_parser';
import { errorText, isOpenableUrl, settleReply, type CallOptions, type CommandArgs, type Transport } from './transport';

export const TOKEN_STORAGE_KEY = 'corvanite_serve_token';

// Moves the token from the address's fragment into session storage, removes it
// from the address (and so from the history), and returns the token in use.
export function takeServeToken(win: Window = window): string {
  const fragment = new URLSearchParams(win.location.hash.replace(/^#/, ''));
  const fromAddress = fragment.get('token');
  if (fromAddress) {
    try {
      win.sessionStorage.setItem(TOKEN_STORAGE_KEY, fromAddress);
    } catch (error) {
      console.error('Failed to keep the session token:', error);
    }
    win.history.replaceState(win.history.state, '', win.location.pathname + win.location.search);
    return fromAddress;
  }
  try {
    return win.sessionStorage.getItem(TOKEN_STORAGE_KEY) ?? '';
  } catch {
    return '';
  }
}

// Posts one call (its JSON body) and answers the reply's HTTP status and body text;
// rejects when the host cannot be reached.
export type PostCall = (body: string) => Promise<{ status: number; text: string }>;

// The commands whose replies are read off the page's main thread: megabytes of tasks.
// Not those sent ahead at the page's start: a worker started then would send them
// only once it is running, which on a busy start is after the page's own chunk has
// been evaluated; posted by the page, they are answered while it is.
const READ_IN_WORKER = new Set(['list_tasks', 'list_all_subtasks', 'list_task_summaries', 'list_all_subtask_summaries']);

// A poster whose calls the reply reader worker makes; a worker that fails to start
// hands its calls, and all later ones, to `fallback`. The worker is started by the
// first call it makes, not at the page's start, which it would hold up.
export function workerPoster(authorization: string, fallback: PostCall): PostCall {
  // Undefined until the first call; null once it has failed.
  let worker: Worker | null | undefined;
  const waiting = new Map<number, { body: string; resolve(answer: ReplyAnswer): void }>();
  let nextId = 1;
  const start = (): Worker => {
    const started = new Worker(new URL('./reply_reader.ts', import.meta.url), { type: 'module' });
    started.onmessage = ({ data }: MessageEvent<ReplyAnswer>) => {
      waiting.get(data.id)?.resolve(data);
      waiting.delete(data.id);
    };
    started.onerror = (event) => {
      event.preventDefault();
      started.terminate();
      worker = null;
      for (const [id, call] of waiting) {
        waiting.delete(id);
        fallback(call.body).then(
          (reply) => call.resolve({ id, ...reply }),
          (error: unknown) => call.resolve({ id, failure: errorText(error) }),
        );
      }
    };
    return started;
  };
  return async (body) => {
    if (worker === undefined) worker = start();
    if (worker === null) return fallback(body);
    const running = worker;
    const id = nextId++;
    const answer = await new Promise<ReplyAnswer>((resolve) => {
      waiting.set(id, { body, resolve });
      running.postMessage({ id, authorization, body } satisfies ReplyRequest);
    });
    if ('failure' in answer) throw answer.failure;
    return answer;
  };
}

export interface HttpTransportOptions {
  token: string;
  fetch?: typeof fetch;
  // Where the task lists are posted; by default the reply reader worker when the
  // page can start one and posts with the page's own fetch, else like the others.
  postLargeReads?: PostCall;
  openWindow?: (url: string) => void;
  // Waits between attempts to reopen a broken event stream.
  retryDelaysMs?: number[];
}

const DEFAULT_RETRY_DELAYS_MS = [500, 1000, 2000, 5000];

export function createHttpTransport(options: HttpTransportOptions): Transport {
  const doFetch = options.fetch ?? ((input, init) => fetch(input, init));
  const openWindow = options.openWindow ?? ((url) => window.open(url, '_blank', 'noopener,noreferrer'));
  const retryDelays = options.retryDelaysMs ?? DEFAULT_RETRY_DELAYS_MS;
  const authorization = `Bearer ${options.token}`;
  const post: PostCall = async (body) => {
    const response = await doFetch('/api/invoke', {
      method: 'POST',
      headers: { Authorization: authorization, 'Content-Type': 'application/json' },
      body,
    });
    return { status: response.status, text: await response.text().catch(() => '') };
  };
  const inWorker = options.fetch === undefined && typeof Worker !== 'undefined';
  const postLargeReads = options.postLargeReads ?? (inWorker ? workerPoster(authorization, post) : post);
  const hub = new EventHub();
  let streaming = false;

  async function readEventsOnce(): Promise<boolean> {
    const response = await doFetch('/api/events', {
      headers: { Authorization: authorization, Accept: 'text/event-stream' },
      cache: 'no-store',
    });
    if (!response.ok || !response.body) return false;
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    const parser = new SseParser();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return true;
      for (const { event, data } of parser.feed(decoder.decode(value, { stream: true }))) {
        hub.dispatchJson(event, data);
      }
    }
  }

  // Keeps one event stream open for the life of the page, reopening it when it breaks.
  async function streamEvents(): Promise<void> {
    let failures = 0;
    for (;;) {
      let connected = false;
      try {
        connected = await readEventsOnce();
      } catch {
        connected = false;
      }
      failures = connected ? 0 : failures + 1;
      const delay = retryDelays[Math.min(failures, retryDelays.length - 1)];
      await new Promise((resolve) => setTimeout(resolve, delay));
    }
  }

  return {
    async invoke(cmd: string, args: CommandArgs, how?: CallOptions) {
      let reply: { status: number; text: string };
      const offPage = READ_IN_WORKER.has(cmd) && how?.ahead !== true;
      try {
        reply = await (offPage ? postLargeReads : post)(JSON.stringify({ cmd, args }));
      } catch (error) {
        throw `Could not reach Corvanite: ${errorText(error)}`;
      }
      let parsed: unknown;
      try {
        parsed = JSON.parse(reply.text);
      } catch {
        throw `Corvanite answered ${cmd} with HTTP ${reply.status}`;
      }
      return settleReply(parsed);
    },
    listen(event, handler) {
      if (!streaming) {
        streaming = true;
        void streamEvents();
      }
      return hub.listen(event, handler);
    },
    async openUrl(url: string) {
      if (!isOpenableUrl(url)) throw `Only http, https, mailto and tel links can be opened: ${url}`;
      openWindow(url);
    },
  };
}
