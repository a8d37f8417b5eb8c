import { describe, expect, it, vi } from 'vitest';
import { EventHub } from './event_hub';
import { createFakeTransport } from './fake_transport';

describe('EventHub', () => {
  it('ends each subscription on its own, even of the same function', () => {
    const hub = new EventHub();
    const handler = vi.fn();
    const first = hub.listen('e', handler);
    hub.listen('e', handler);
    first();
    hub.dispatch('e', 1);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('keeps delivering to the other handlers when one throws', () => {
    const hub = new EventHub();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    hub.listen('e', () => {
      throw new Error('boom');
    });
    hub.listen('e', after);
    hub.dispatch('e', 2);
    expect(after).toHaveBeenCalledWith(2);
    expect(error).toHaveBeenCalledOnce();
    error.mockRestore();
  });

  it('drops a payload that is not JSON, reporting it', () => {
    const hub = new EventHub();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const handler = vi.fn();
    hub.listen('e', handler);
    hub.dispatchJson('e', '{"taskId":');
    hub.dispatchJson('e', '{"taskId":"t"}');
    expect(handler.mock.calls).toEqual([[{ taskId: 't' }]]);
    expect(error).toHaveBeenCalledOnce();
    error.mockRestore();
  });
});

describe('fake transport', () => {
  it('answers scripted commands, fails unknown ones as the back end does, and emits', async () => {
    const fake = createFakeTransport({ list_projects: () => [] });
    fake.handle('get_task', () => {
      throw 'task not found: x';
    });
    await expect(fake.invoke('list_projects', {})).resolves.toEqual([]);
    await expect(fake.invoke('get_task', { taskId: 'x' })).rejects.toBe('task not found: x');
    await expect(fake.invoke('nope', {})).rejects.toBe('Command nope not found');
    const seen: unknown[] = [];
    fake.listen('task://updated', (p) => seen.push(p));
    fake.emit('task://updated', { taskId: 'x' });
    expect(seen).toEqual([{ taskId: 'x' }]);
    expect(fake.calls.map((c) => c.cmd)).toEqual(['list_projects', 'get_task', 'nope']);
  });
});
