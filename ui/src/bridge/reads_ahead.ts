// Replies asked for before the call that takes them. The page's entry sends the reads
// its first paint needs before the rest of the page has loaded; the store's first call
// with the same command and arguments then takes the reply (once) instead of sending
// the command again. A reply no call takes ends unseen, its failure too.
import { invokeAhead, type ArgsOf, type CommandName, type CommandReplies } from './index';

const ahead = new Map<string, Promise<unknown>>();

const callKey = (cmd: string, args: unknown) => `${cmd} ${JSON.stringify(args ?? {})}`;

// Sends the command now; resolves when it has answered, whatever the answer.
export function sendAhead<K extends CommandName>(cmd: K, ...args: ArgsOf<K>): Promise<void> {
  const reply = invokeAhead(cmd, ...args);
  ahead.set(callKey(cmd, args[0]), reply);
  return reply.then(
    () => undefined,
    () => undefined,
  );
}

// The reply sent ahead for this call, taken out; undefined when there is none.
export function takeAhead<K extends CommandName>(cmd: K, args: ArgsOf<K>): Promise<CommandReplies[K]> | undefined {
  const key = callKey(cmd, args[0]);
  const held = ahead.get(key);
  if (held === undefined) return undefined;
  ahead.delete(key);
  return held as Promise<CommandReplies[K]>;
}

// Forgets the replies no call has taken (the project they were for is not there).
export function dropAhead(): void {
  ahead.clear();
}
