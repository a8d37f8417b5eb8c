import { describe, expect, it } from 'vitest';
import { makeTask } from '../test/fixtures';
import { isUnread, markRead, seedReadMap } from './read_state';

describe('read state', () => {
  const seen = makeTask({ updatedAt: 500 });
  const fresh = makeTask({ updatedAt: 700 });

  it('seeds every task as read before the first seeding, and newcomers as unread after it', () => {
    const first = seedReadMap({}, [seen, fresh], false);
    expect(first).toEqual({ [seen.id]: 500, [fresh.id]: 700 });
    expect(isUnread(first, seen)).toBe(false);

    const arrived = makeTask({ updatedAt: 800 });
    const later = seedReadMap(first, [seen, fresh, arrived], true);
    expect(later[arrived.id]).toBe(0);
    expect(isUnread(later, arrived)).toBe(true);
    expect(later[seen.id]).toBe(500);
  });

  it('answers the same map when nothing changed, so nothing is stored', () => {
    const map = { [seen.id]: 500 };
    expect(seedReadMap(map, [seen], true)).toBe(map);
    expect(markRead(map, seen)).toBe(map);
  });

  it('counts a task changed elsewhere as unread until it is marked read again', () => {
    const map = { [seen.id]: 500 };
    const changed = { ...seen, updatedAt: 600 };
    expect(isUnread(map, changed)).toBe(true);
    expect(isUnread(markRead(map, changed), changed)).toBe(false);
  });

  it('never counts a task without an entry as unread', () => {
    expect(isUnread({}, fresh)).toBe(false);
  });
});
