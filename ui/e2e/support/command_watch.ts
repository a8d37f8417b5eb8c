// The page's command calls as the benchmarks' probes see them: each call with the
// time it was sent and the time its whole reply was in. The browser host's transport
// posts most calls with the page's fetch() and the task lists through its reply
// reader worker; both ways are watched, so that a probe sees every call whichever
// way it went. Installed as an init script before the probes that read it.
import type { Page, BrowserContext } from 'playwright-core';

export interface CommandCall {
  cmd: string;
  // The call's JSON body as sent, for a probe that sends it again from Node.
  body: string;
  at: number;
  answeredAt: number | null;
}

export interface CommandWatch {
  sent: CommandCall[];
  inFlight: number;
  // Called with each call once its reply is in, before the page reads it.
  onAnswered: ((call: CommandCall) => void)[];
}

declare global {
  interface Window {
    __commands: CommandWatch;
  }
}

// Runs in the page before its own scripts. Nothing of the page's is changed: each
// call goes out and comes back as without it.
function watchCommands(): void {
  const watch: CommandWatch = { sent: [], inFlight: 0, onAnswered: [] };
  window.__commands = watch;
  const begin = (body: unknown): CommandCall | null => {
    const cmd = typeof body === 'string' ? /^\{"cmd":"([a-z_]+)"/.exec(body)?.[1] : undefined;
    if (cmd === undefined) return null;
    const call = { cmd, body: body as string, at: performance.now(), answeredAt: null };
    watch.sent.push(call);
    watch.inFlight += 1;
    return call;
  };
  const finish = (call: CommandCall) => {
    call.answeredAt = performance.now();
    watch.inFlight -= 1;
    for (const listener of watch.onAnswered) listener(call);
  };

  const pageFetch = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const call = begin(init?.body);
    if (call === null) return pageFetch(input, init);
    try {
      const response = await pageFetch(input, init);
      // A copy of the reply is read whole here, so that "answered" means the same
      // as for a call the worker made: the whole reply is in.
      await response.clone().arrayBuffer();
      return response;
    } finally {
      finish(call);
    }
  };

  // The worker is handed {id, body} and answers {id, ...}. The listener added here
  // runs before the page's own onmessage, which is set after construction.
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    private readonly calls = new Map<number, CommandCall>();
    constructor(url: string | URL, options?: WorkerOptions) {
      super(url, options);
      this.addEventListener('message', (event: MessageEvent<{ id?: number }>) => {
        const call = this.calls.get(event.data?.id ?? -1);
        if (call === undefined) return;
        this.calls.delete(event.data.id!);
        finish(call);
      });
    }
    postMessage(message: unknown, options?: unknown): void {
      const request = message as { id?: unknown; body?: unknown } | null;
      const call = begin(request?.body);
      if (call !== null && typeof request?.id === 'number') this.calls.set(request.id, call);
      super.postMessage(message, options as StructuredSerializeOptions);
    }
  };
}

export async function installCommandWatch(target: Page | BrowserContext): Promise<void> {
  await target.addInitScript(watchCommands);
}
