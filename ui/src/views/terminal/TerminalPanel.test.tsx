import { act, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import '../../test/setup';
import { getAppStore } from '../../store/app_store';
import type { Task } from '../../store/types';
import { makeTask, settle } from '../../test/fixtures';
import { openDetail } from '../../test/open_detail';
import type { TerminalSurface } from './terminal_feed';

// jsdom draws no terminal: each one made is a recording stand-in.
interface FakeTerminal {
  written: string;
  disposed: boolean;
  type(data: string): void;
  failNextWrite: boolean;
}
const terminals: FakeTerminal[] = [];

vi.mock('./xterm_surface', () => ({
  createTerminalSurface(): TerminalSurface {
    let typed: (data: string) => void = () => {};
    const terminal: FakeTerminal = { written: '', disposed: false, type: (data) => typed(data), failNextWrite: false };
    terminals.push(terminal);
    return {
      write(text) {
        if (terminal.failNextWrite) throw new Error('renderer lost');
        terminal.written += text;
      },
      onInput(handler) {
        typed = handler;
        return () => (typed = () => {});
      },
      fit: () => ({ rows: 30, cols: 100 }),
      dispose: () => void (terminal.disposed = true),
    };
  },
}));

const running = (overrides: Partial<Task> = {}) =>
  makeTask({
    state: 'in_progress',
    session: { sessionId: 's1', workspace: '/work/trees/web-1', running: true, waitingForPermission: false },
    ...overrides,
  });

const latest = () => terminals[terminals.length - 1];

describe('agent terminal panel', () => {
  beforeEach(() => {
    terminals.length = 0;
  });

  it('replays earlier output, then live output, and forwards keys and the size', async () => {
    const task = running();
    const { backend } = await openDetail(task, (b) => {
      b.transport.handle('session_output', () => 'earlier\r\n');
      b.transport.handle('session_input', () => null);
      b.transport.handle('session_resize', () => null);
    });
    expect(screen.getByRole('region', { name: 'Agent session' }).textContent).toContain('/work/trees/web-1');
    act(() => {
      backend.transport.emit('session://output', { taskId: task.id, data: 'now' });
      backend.transport.emit('session://output', { taskId: 'other', data: 'not mine' });
    });
    await waitFor(() => expect(latest().written).toBe('earlier\r\nnow'));
    expect(backend.callsOf('session_resize')).toEqual([{ taskId: task.id, rows: 30, cols: 100 }]);
    latest().type('q');
    expect(backend.callsOf('session_input')).toEqual([{ taskId: task.id, data: 'q' }]);
  });

  it('on exit writes the end line, reports it and shows the task without a running session', async () => {
    const task = running();
    let reported: (value: null) => void = () => {};
    const { backend } = await openDetail(task, (b) => {
      b.transport.handle('session_output', () => null);
      b.transport.handle('session_exited', () => new Promise((resolve) => (reported = resolve)));
    });
    backend.update(task.id, { session: { ...task.session!, running: false } });
    act(() => backend.transport.emit('session://exit', { taskId: task.id, reason: 'process exited' }));
    await waitFor(() => expect(terminals[0].written).toBe('\r\n\x1b[2m— session process exited —\x1b[22m\r\n'));
    expect(backend.callsOf('session_exited')).toContainEqual({ projectId: 'p1', taskId: task.id, reason: 'process exited' });
    await act(async () => {
      reported(null);
      await settle();
    });
    await waitFor(() => expect(screen.queryByRole('region', { name: 'Agent session' })).toBeNull());
    expect(terminals[0].disposed).toBe(true);
  });

  it('collapsing closes the terminal; expanding makes a new one that replays again', async () => {
    const task = running();
    const { backend, user } = await openDetail(task, (b) => b.transport.handle('session_output', () => 'so far'));
    await waitFor(() => expect(terminals[0].written).toBe('so far'));
    await user.click(screen.getByRole('button', { name: 'Collapse terminal' }));
    expect(terminals[0].disposed).toBe(true);
    expect(getAppStore().getState().terminalCollapsed).toBe(true);
    await user.click(screen.getByRole('button', { name: 'Expand terminal' }));
    await waitFor(() => expect(terminals[1]?.written).toBe('so far'));
    expect(backend.callsOf('session_output')).toHaveLength(2);
  });

  it('contains a failing terminal and restarts it', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const task = running();
    const { backend, user } = await openDetail(task, (b) => b.transport.handle('session_output', () => null));
    terminals[0].failNextWrite = true;
    act(() => backend.transport.emit('session://output', { taskId: task.id, data: 'boom' }));
    await screen.findByText('The terminal stopped unexpectedly.');
    screen.getByText('renderer lost');
    expect(error).toHaveBeenCalledWith('ErrorBoundary caught an error:', expect.any(Error));
    await user.click(screen.getByRole('button', { name: 'Restart terminal' }));
    expect(terminals).toHaveLength(2);
    expect(screen.queryByText('The terminal stopped unexpectedly.')).toBeNull();
    error.mockRestore();
  });

  it('takes the bottom over from an open planning panel', async () => {
    await openDetail(running(), (b) => b.transport.handle('session_output', () => null));
    act(() => getAppStore().setState({ planningOpen: true }));
    screen.getByRole('region', { name: 'Agent session' });
    expect(screen.queryByRole('region', { name: 'Planning session' })).toBeNull();
    expect((screen.getByRole('button', { name: /Chat/ }) as HTMLButtonElement).disabled).toBe(true);
  });
});
