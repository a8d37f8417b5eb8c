import { describe, expect, it } from 'vitest';
import { EVENT_PAGE_SIZE, mergeOrder, NO_EVENTS, withNewerEvents, withNewestPage, withOlderPage } from './event_pages';
import type { TaskEvent } from './types';

// Events stamped one millisecond apart, in merge order.
const log = (count: number, from = 0): TaskEvent[] =>
  Array.from({ length: count }, (_, i) => ({
    id: `e${from + i}`,
    taskId: 't',
    seq: from + i + 1,
    hlc: { wall: 1000 + from + i, counter: 0 },
    replicaId: 'r',
    actor: { kind: 'user' },
    timestamp: 1000 + from + i,
    payload: { type: 'title_changed', title: `T${from + i}` },
  }));
const ids = (events: TaskEvent[]) => events.map((event) => event.id);

describe('held pages of a task log', () => {
  it('orders by wall, counter, replica and id', () => {
    const [a] = log(1);
    const cases: [Partial<TaskEvent>, number][] = [
      [{ hlc: { wall: 999, counter: 9 } }, -1],
      [{ hlc: { wall: 1000, counter: 1 } }, 1],
      [{ replicaId: 'q' }, -1],
      [{ id: 'e1' }, 1],
      [{}, 0],
    ];
    for (const [change, sign] of cases) expect(Math.sign(mergeOrder({ ...a, ...change }, a))).toBe(sign);
  });

  it('reads newest first, older pages before, and newer events after', () => {
    const total = EVENT_PAGE_SIZE * 2 + 5;
    const all = log(total);
    const newest = withNewestPage(NO_EVENTS, all.slice(-EVENT_PAGE_SIZE));
    expect(newest.hasOlder).toBe(true);
    const two = withOlderPage(newest, all.slice(-2 * EVENT_PAGE_SIZE, -EVENT_PAGE_SIZE));
    expect(two.hasOlder).toBe(true);
    const whole = withOlderPage(two, all.slice(0, 5));
    expect(ids(whole.events)).toEqual(ids(all));
    expect(whole.hasOlder).toBe(false);
    const edited = withNewerEvents(whole, log(1, total));
    expect(edited.events).toHaveLength(total + 1);
    expect(withNewerEvents(edited, [])).toBe(edited);
  });

  it('keeps the older events a reader scrolled back to when the newest page is read again', () => {
    const all = log(EVENT_PAGE_SIZE * 2 + 3);
    const held = withOlderPage(withNewestPage(NO_EVENTS, all.slice(-EVENT_PAGE_SIZE)), all.slice(-2 * EVENT_PAGE_SIZE, -EVENT_PAGE_SIZE));
    const grown = [...all, ...log(2, all.length)];
    const reread = withNewestPage(held, grown.slice(-EVENT_PAGE_SIZE));
    expect(ids(reread.events)).toEqual(ids(grown.slice(3)));
    expect(reread.hasOlder).toBe(true);
    // A short page is the whole log: nothing older remains.
    expect(withNewestPage(held, log(3))).toEqual({ events: log(3), hasOlder: false });
  });
});
