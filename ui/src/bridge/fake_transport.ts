// A transport for unit tests: records every call, answers commands from scripted
// handlers (unknown ones fail as the back end does), and lets a test emit events.
import { EventHub } from './event_hub';
import type { CommandArgs, Transport } from './transport';

export type FakeCommand = (args: CommandArgs) => unknown | Promise<unknown>;

export interface FakeTransport extends Transport {
  readonly calls: { cmd: string; args: CommandArgs }[];
  readonly openedUrls: string[];
  // Answers cmd with what fn returns; a thrown value (or rejection) becomes the error.
  handle(cmd: string, fn: FakeCommand): void;
  emit(event: string, payload: unknown): void;
  listenerCount(): number;
}

export function createFakeTransport(commands: Record<string, FakeCommand> = {}): FakeTransport {
  const handlers = new Map(Object.entries(commands));
  const hub = new EventHub();
  const calls: { cmd: string; args: CommandArgs }[] = [];
  const openedUrls: string[] = [];
  return {
    calls,
    openedUrls,
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      const fn = handlers.get(cmd);
      if (!fn) throw `Command ${cmd} not found`;
      return (await fn(args)) ?? null;
    },
    listen: (event, handler) => hub.listen(event, handler),
    async openUrl(url) {
      openedUrls.push(url);
    },
    handle(cmd, fn) {
      handlers.set(cmd, fn);
    },
    emit: (event, payload) => hub.dispatch(event, payload),
    listenerCount: () => hub.size,
  };
}
