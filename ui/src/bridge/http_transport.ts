// The browser host's transport: commands by POST /api/invoke and events from the
// Server-Sent-Events stream GET /api/events, read with a streaming fetch() since
// EventSource cannot send the Authorization header. The token arrives once in the
// address's fragment (#token=...) and is kept in session storage from then on.
import { EventHub } from './event_hub';
import { SseParser } from './sse_parser';
import { errorText, isOpenableUrl, settleReply, type CommandArgs, type Transport } from './transport';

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

export interface HttpTransportOptions {
  token: string;
  fetch?: typeof fetch;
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
    async invoke(cmd: string, args: CommandArgs) {
      let response: Response;
      try {
        response = await doFetch('/api/invoke', {
          method: 'POST',
          headers: { Authorization: authorization, 'Content-Type': 'application/json' },
          body: JSON.stringify({ cmd, args }),
        });
      } catch (error) {
        throw `Could not reach Corvanite: ${errorText(error)}`;
      }
      let reply: unknown;
      try {
        reply = await response.json();
      } catch {
        throw `Corvanite answered ${cmd} with HTTP ${response.status}`;
      }
      return settleReply(reply);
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
