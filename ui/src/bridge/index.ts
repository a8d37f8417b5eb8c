// The page's only way to the back end: invoke a command, listen to an event
// channel, open a link, and ask for the notification permission. The transport is
// the desktop window's bridge when the page runs in the window, else HTTP to the
// browser host; tests put a fake one in place with setTransport.
import type { CommandArguments, CommandName, CommandReplies } from './commands';
import { createHttpTransport, takeServeToken } from './http_transport';
import type { PageEventName, PageEvents } from './records';
import type { EventHandler, Transport, Unlisten } from './transport';
import { createWindowTransport, windowBridgeHandlers } from './window_transport';

export type { CallOptions, CommandArgs, EventHandler, Transport, Unlisten } from './transport';
export type { CommandArguments, CommandName, CommandReplies } from './commands';
export type { PageEventName, PageEvents } from './records';
export { createFakeTransport, type FakeTransport } from './fake_transport';

let current: Transport | null = null;

function transport(): Transport {
  if (!current) {
    const handlers = windowBridgeHandlers();
    current = handlers ? createWindowTransport(handlers) : createHttpTransport({ token: takeServeToken() });
  }
  return current;
}

// Puts a transport in place (tests) or, with null, goes back to choosing one.
export function setTransport(next: Transport | null): void {
  current = next;
}

// The arguments a command is called with; left out where the command takes none.
export type ArgsOf<K extends CommandName> = Record<string, never> extends CommandArguments[K]
  ? [args?: CommandArguments[K]]
  : [args: CommandArguments[K]];

// A command of the back end's list (bridge/commands.ts) with its named arguments; an
// unknown name or a wrong key fails the type check.
export function invoke<K extends CommandName>(cmd: K, ...args: ArgsOf<K>): Promise<CommandReplies[K]> {
  return transport().invoke(cmd, args[0] ?? {}) as Promise<CommandReplies[K]>;
}

// The same, for a read the page sends ahead at its start (see reads_ahead).
export function invokeAhead<K extends CommandName>(cmd: K, ...args: ArgsOf<K>): Promise<CommandReplies[K]> {
  return transport().invoke(cmd, args[0] ?? {}, { ahead: true }) as Promise<CommandReplies[K]>;
}

// An event channel of the back end's list (bridge/records.ts), its handler given that
// channel's payload; an unknown channel fails the type check.
export function listen<K extends PageEventName>(event: K, handler: (payload: PageEvents[K]) => void): Unlisten {
  return transport().listen(event, handler as EventHandler);
}

export function openUrl(url: string): Promise<void> {
  return transport().openUrl(url);
}

// Whether the page may show desktop notifications. Both hosts use the web view's own
// notification interface: the window grants it to the app's origin, the browser asks.
export async function notificationPermission(): Promise<boolean> {
  return typeof Notification !== 'undefined' && Notification.permission === 'granted';
}

export async function requestNotificationPermission(): Promise<boolean> {
  if (typeof Notification === 'undefined') return false;
  if (Notification.permission === 'granted') return true;
  return (await Notification.requestPermission()) === 'granted';
}
