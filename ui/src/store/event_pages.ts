// The part of a task's event log the detail holds: a run of its newest events, in
// merge order, read a page at a time. A long history is read from its newest end;
// older pages follow as the timeline is scrolled back, and after an edit only the
// events after the newest one held are read.
import type { TaskEvent } from './types';

// Events per page: more than one screen of the timeline holds, few enough to draw at once.
export const EVENT_PAGE_SIZE = 50;

export interface HeldEvents {
  events: TaskEvent[];
  // Whether the log may hold events older than the first one held.
  hasOlder: boolean;
}

export const NO_EVENTS: HeldEvents = { events: [], hasOlder: false };

// The store's two fields of the held events.
export interface HeldEventFields {
  detailEvents: TaskEvent[];
  detailHasOlderEvents: boolean;
}

export const heldEventsOf = (fields: HeldEventFields): HeldEvents => ({
  events: fields.detailEvents,
  hasOlder: fields.detailHasOlderEvents,
});

export const heldEventFields = (held: HeldEvents): HeldEventFields => ({
  detailEvents: held.events,
  detailHasOlderEvents: held.hasOlder,
});

// The log's merge order: (hlc wall, hlc counter, replica id, id).
export function mergeOrder(a: TaskEvent, b: TaskEvent): number {
  if (a.hlc.wall !== b.hlc.wall) return a.hlc.wall - b.hlc.wall;
  if (a.hlc.counter !== b.hlc.counter) return a.hlc.counter - b.hlc.counter;
  if (a.replicaId !== b.replicaId) return a.replicaId < b.replicaId ? -1 : 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

// A fresh read of the newest page. Of what was held, the events older than the
// page stay (the user may have scrolled back to them); a page shorter than a full
// one is the whole log.
export function withNewestPage(held: HeldEvents, page: TaskEvent[]): HeldEvents {
  if (page.length < EVENT_PAGE_SIZE) return { events: page, hasOlder: false };
  const first = page[0];
  const older = held.events.filter((event) => mergeOrder(event, first) < 0);
  if (older.length === 0) return { events: page, hasOlder: true };
  return { events: [...older, ...page], hasOlder: held.hasOlder };
}

// The page read before the first event held.
export function withOlderPage(held: HeldEvents, page: TaskEvent[]): HeldEvents {
  return { events: [...page, ...held.events], hasOlder: page.length >= EVENT_PAGE_SIZE };
}

// The events read after the last one held.
export function withNewerEvents(held: HeldEvents, newer: TaskEvent[]): HeldEvents {
  if (newer.length === 0) return held;
  return { events: [...held.events, ...newer], hasOlder: held.hasOlder };
}
