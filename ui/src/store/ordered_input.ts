// Keystrokes for a session go out one request at a time: while one request is on
// its way, what is typed meanwhile is gathered and goes, in the order typed, in
// the next one. Requests that raced each other could reach the agent out of order
// (the browser host serves each on a thread of its own).
export type SendInput = (key: string, data: string) => Promise<void>;

interface Queue {
  typed: string;
  // Called once the request carrying their text has been answered.
  waiters: (() => void)[];
}

// The function to type with: `key` names the session; the answer settles once the
// text has been sent (or its request failed, which `send` decides to show or not).
export function orderedInput(send: SendInput): (key: string, data: string) => Promise<void> {
  const queues = new Map<string, Queue>();

  async function drain(key: string, queue: Queue) {
    while (queue.typed !== '') {
      const { typed, waiters } = queue;
      queue.typed = '';
      queue.waiters = [];
      try {
        await send(key, typed);
      } catch {
        // The next text still goes: a failed request loses only its own.
      }
      for (const settle of waiters) settle();
    }
    queues.delete(key);
  }

  return (key, data) =>
    new Promise<void>((resolve) => {
      const waiting = queues.get(key);
      const queue = waiting ?? { typed: '', waiters: [] };
      queue.typed += data;
      queue.waiters.push(resolve);
      if (waiting) return;
      queues.set(key, queue);
      void drain(key, queue);
    });
}
