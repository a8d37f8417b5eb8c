// The page's only way to the back end: invoke a command, listen to an event
// channel, open a link, and ask for the notification permission. The transport is
// the desktop window's bridge when the page runs in the window, else HTTP to the
// browser host; tests put a fake one in place with useTransport.
import { createHttpTransport, takeServeToken } from './http_transport';
import type { CommandArgs, EventHandler, Transport, Unlisten } from './transport';
import { createWindowTransport, windowBridgeHandlers } from './window_transport';

export type { CommandArgs, EventHandler, Transport, Unlisten } from './transport';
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
export function useTransport(next: Transport | null): void {
  current = next;
}

export function invoke<T = unknown>(cmd: string, args: CommandArgs = {}): Promise<T> {
  return transport().invoke(cmd, args) as Promise<T>;
}

export function listen(event: string, handler: EventHandler): Unlisten {
  return transport().listen(event, handler);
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
