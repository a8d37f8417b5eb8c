import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TaskEventPayload } from '../../store/task_events';
import { exitLine, FIRST_FIT_DELAY_MS, openTerminalFeed, type FeedBackend, type FrameClock, type TerminalSize } from './terminal_feed';

// A surface that records writes, a back end whose replay the test answers, and a
// clock whose frames run when the test says.
function rig({ size = { rows: 24, cols: 80 } as TerminalSize | null } = {}) {
  const writes: string[] = [];
  let typed: ((data: string) => void) | null = null;
  const surface = {
    size,
    write: vi.fn((text: string) => void writes.push(text)),
    onInput: vi.fn((handler: (data: string) => void) => {
      typed = handler;
      return () => (typed = null);
    }),
    fit: vi.fn(() => surface.size),
    dispose: vi.fn(),
  };
  const listeners = new Map<string, (payload: TaskEventPayload) => void>();
  let answerReplay: (text: string | null) => void = () => {};
  const backend = {
    replay: vi.fn(() => new Promise<string | null>((resolve) => (answerReplay = resolve))),
    input: vi.fn(),
    resize: vi.fn(),
    exited: vi.fn(),
    listen: vi.fn((channel: string, handler: (payload: TaskEventPayload) => void) => {
      listeners.set(channel, handler);
      return () => listeners.delete(channel);
    }),
  } satisfies FeedBackend;
  const frames: (() => void)[] = [];
  const clock: FrameClock = { request: (run) => frames.push(run), cancel: (handle) => (frames[handle - 1] = () => {}) };
  const onFailure = vi.fn();
  const feed = openTerminalFeed(surface, backend, onFailure, clock);
  return {
    surface,
    backend,
    feed,
    writes,
    onFailure,
    listeners,
    type: (data: string) => typed?.(data),
    output: (data: string) => listeners.get('session://output')?.({ taskId: 't', data }),
    exit: (reason: string) => listeners.get('session://exit')?.({ taskId: 't', reason }),
    async replay(text: string | null) {
      answerReplay(text);
      await Promise.resolve();
    },
    runFrames: () => frames.splice(0).forEach((run) => run()),
    pendingFrames: () => frames.length,
  };
}

describe('terminal feed', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('shows the replay first, then what arrived during it, then live output, one write per frame', async () => {
    const t = rig();
    t.output('during-1 ');
    t.output('during-2 ');
    t.feed.resized();
    t.runFrames();
    expect(t.writes).toEqual([]);

    await t.replay('earlier ');
    t.output('live-1 ');
    t.output('live-2');
    expect(t.pendingFrames()).toBe(1);
    t.runFrames();
    expect(t.writes).toEqual(['earlier during-1 during-2 live-1 live-2']);
  });

  it('holds output until the terminal is first sized, fitting by itself after the delay', async () => {
    const t = rig();
    await t.replay('held');
    t.runFrames();
    expect(t.writes).toEqual([]);
    vi.advanceTimersByTime(FIRST_FIT_DELAY_MS);
    t.runFrames();
    expect(t.writes).toEqual(['held']);
    expect(t.backend.resize).toHaveBeenCalledWith({ rows: 24, cols: 80 });
  });

  it('a box without a size yet is not a first fit', async () => {
    const t = rig({ size: null });
    await t.replay('held');
    vi.advanceTimersByTime(FIRST_FIT_DELAY_MS);
    t.runFrames();
    expect(t.writes).toEqual([]);
    expect(t.backend.resize).not.toHaveBeenCalled();
  });

  it('sends one resize per change of rows or columns', () => {
    const t = rig();
    t.feed.resized();
    t.feed.resized();
    t.surface.size = { rows: 30, cols: 100 };
    t.feed.resized();
    t.surface.size = { rows: 30, cols: 100 };
    t.feed.resized();
    expect(t.backend.resize.mock.calls).toEqual([[{ rows: 24, cols: 80 }], [{ rows: 30, cols: 100 }]]);
    vi.advanceTimersByTime(FIRST_FIT_DELAY_MS);
    expect(t.backend.resize).toHaveBeenCalledTimes(2);
  });

  it('forwards typed keys, and a failed replay still shows live output', async () => {
    const t = rig();
    t.type('y\r');
    expect(t.backend.input).toHaveBeenCalledWith('y\r');
    t.feed.resized();
    await t.replay(null);
    t.output('live');
    t.runFrames();
    expect(t.writes).toEqual(['live']);
  });

  it('writes the dim end line behind the output and reports the exit', async () => {
    const t = rig();
    t.feed.resized();
    t.exit('process exited');
    expect(t.backend.exited).toHaveBeenCalledWith('process exited');
    await t.replay('last words');
    t.runFrames();
    expect(t.writes).toEqual([`last words${exitLine('process exited')}`]);
    expect(exitLine('process exited')).toBe('\r\n\x1b[2m— session process exited —\x1b[22m\r\n');
  });

  it('after closing writes nothing, listens to nothing and disposes of the terminal', async () => {
    const t = rig();
    t.feed.resized();
    t.output('early');
    t.feed.close();
    await t.replay('late replay');
    t.runFrames();
    vi.advanceTimersByTime(FIRST_FIT_DELAY_MS);
    expect(t.writes).toEqual([]);
    expect(t.listeners.size).toBe(0);
    expect(t.surface.dispose).toHaveBeenCalledOnce();
    t.type('x');
    expect(t.backend.input).not.toHaveBeenCalled();
  });

  it('hands a failing write to the failure handler', async () => {
    const t = rig();
    t.surface.write.mockImplementation(() => {
      throw new Error('renderer gone');
    });
    t.feed.resized();
    await t.replay('x');
    t.runFrames();
    expect(t.onFailure).toHaveBeenCalledWith(new Error('renderer gone'));
  });
});
