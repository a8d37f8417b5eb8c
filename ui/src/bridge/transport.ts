// The one shape both hosts' transports take: command calls, event subscriptions
// and opening a link. The window bridge and the HTTP transport implement it, and
// unit tests use the fake one.

export type CommandArgs = Record<string, unknown>;
export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

// How a call is made: `ahead` for the reads the page sends at its start, before the
// rest of the page has loaded (see reads_ahead).
export interface CallOptions {
  ahead?: boolean;
}

export interface Transport {
  // Resolves with the command's JSON result, rejects with its error text (a string).
  invoke(cmd: string, args: CommandArgs, options?: CallOptions): Promise<unknown>;
  // Registers a handler for one event channel; the returned function ends it.
  listen(event: string, handler: EventHandler): Unlisten;
  // Opens an http, https, mailto or tel link outside the page.
  openUrl(url: string): Promise<void>;
}

// The reply both hosts give to a command call.
export type CommandReply = { ok: true; value: unknown } | { ok: false; error: unknown };

// Turns a host's reply into the command's result, or a rejection with its text.
export function settleReply(reply: unknown): unknown {
  if (typeof reply === 'object' && reply !== null && 'ok' in reply) {
    const answer = reply as CommandReply;
    if (answer.ok) return answer.value ?? null;
    throw errorText(answer.error);
  }
  throw 'The host sent a reply this page does not understand';
}

// The text a failure shows: the back end's string as it is, anything else as JSON.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return JSON.stringify(error) ?? String(error);
}

const OPENABLE_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

// Links the page may hand to the system: the same four schemes the desktop host opens.
export function isOpenableUrl(url: string): boolean {
  try {
    return OPENABLE_SCHEMES.includes(new URL(url).protocol);
  } catch {
    return false;
  }
}
