// Handlers by event channel, shared by the transports. A handler that throws is
// reported on the console and does not keep the event from the other handlers.
import type { EventHandler, Unlisten } from './transport';

export class EventHub {
  private handlers = new Map<string, Set<EventHandler>>();

  listen(event: string, handler: EventHandler): Unlisten {
    // A wrapper per subscription, so the same function subscribed twice ends separately.
    const entry: EventHandler = (payload) => handler(payload);
    let set = this.handlers.get(event);
    if (!set) {
      set = new Set();
      this.handlers.set(event, set);
    }
    set.add(entry);
    return () => {
      const current = this.handlers.get(event);
      if (!current) return;
      current.delete(entry);
      if (current.size === 0) this.handlers.delete(event);
    };
  }

  dispatch(event: string, payload: unknown): void {
    const set = this.handlers.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(`Event handler for ${event} failed:`, error);
      }
    }
  }

  // Both hosts send the payload as JSON text; one that is not JSON is reported and dropped.
  dispatchJson(event: string, payloadJson: string): void {
    let payload: unknown;
    try {
      payload = JSON.parse(payloadJson);
    } catch (error) {
      console.error(`Event ${event} carried a payload that is not JSON:`, error);
      return;
    }
    this.dispatch(event, payload);
  }

  get size(): number {
    return this.handlers.size;
  }
}
