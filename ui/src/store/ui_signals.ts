// Named, argument-less messages from the keyboard handler to whichever view is
// shown: the view subscribes while it is mounted, and raising a name runs every
// subscriber of that name (none when that view is not shown).
import { useEffect, useRef } from 'react';

export type UiSignal = 'focus-create' | 'open-create-dialog' | 'focus-title' | 'open-status' | 'open-priority';

const subscribers = new Map<UiSignal, Set<() => void>>();

export function raiseSignal(name: UiSignal): void {
  for (const handler of [...(subscribers.get(name) ?? [])]) handler();
}

export function subscribeSignal(name: UiSignal, handler: () => void): () => void {
  let set = subscribers.get(name);
  if (!set) {
    set = new Set();
    subscribers.set(name, set);
  }
  set.add(handler);
  return () => set.delete(handler);
}

// Subscribes for the life of the component; the latest handler always runs.
export function useSignal(name: UiSignal, handler: () => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => subscribeSignal(name, () => latest.current()), [name]);
}
