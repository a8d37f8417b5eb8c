import { describe, expect, it, vi } from 'vitest';
import { createWindowTransport, windowBridgeHandlers } from './window_transport';

function fakeWindow(reply: (message: unknown) => unknown) {
  // The host answers with the reply's JSON text.
  const corvanite = { postMessage: vi.fn(async (message: unknown) => JSON.stringify(reply(message))) };
  const corvanite_shell = { postMessage: vi.fn(async () => '{"ok":true,"value":null}') };
  const win = { webkit: { messageHandlers: { corvanite, corvanite_shell } } } as unknown as Window;
  return { win, corvanite, corvanite_shell };
}

describe('window transport', () => {
  it('is chosen only when both message handlers are present', () => {
    expect(windowBridgeHandlers({} as Window)).toBeNull();
    expect(windowBridgeHandlers({ webkit: { messageHandlers: { corvanite: {} } } } as unknown as Window)).toBeNull();
    expect(windowBridgeHandlers(fakeWindow(() => null).win)).not.toBeNull();
  });

  it('posts {cmd, args} and settles on the reply', async () => {
    const { win, corvanite } = fakeWindow((message) => {
      const { cmd } = message as { cmd: string };
      return cmd === 'list_projects' ? { ok: true, value: [] } : { ok: false, error: `Command ${cmd} not found` };
    });
    const transport = createWindowTransport(windowBridgeHandlers(win)!, win);
    await expect(transport.invoke('list_projects', {})).resolves.toEqual([]);
    await expect(transport.invoke('get_Task', { id: 1 })).rejects.toBe('Command get_Task not found');
    expect(corvanite.postMessage).toHaveBeenLastCalledWith({ cmd: 'get_Task', args: { id: 1 } });
  });

  it('refuses a reply that is not the JSON text of an answer', async () => {
    for (const reply of ['{"ok":true,"value":', { ok: true, value: [] }, '"text"']) {
      const corvanite = { postMessage: vi.fn(async () => reply) };
      const win = { webkit: { messageHandlers: { corvanite, corvanite_shell: corvanite } } } as unknown as Window;
      await expect(createWindowTransport(windowBridgeHandlers(win)!, win).invoke('list_projects', {})).rejects.toBe(
        'The host sent a reply this page does not understand',
      );
    }
  });

  it('sends link opening to the shell handler, not to the commands', async () => {
    const { win, corvanite, corvanite_shell } = fakeWindow(() => null);
    await createWindowTransport(windowBridgeHandlers(win)!, win).openUrl('mailto:a@b.c');
    expect(corvanite_shell.postMessage).toHaveBeenCalledWith({ call: 'open_url', url: 'mailto:a@b.c' });
    expect(corvanite.postMessage).not.toHaveBeenCalled();
  });

  it('delivers events the host calls in with, parsing the payload argument', () => {
    const { win } = fakeWindow(() => null);
    const transport = createWindowTransport(windowBridgeHandlers(win)!, win);
    const seen: unknown[] = [];
    const unlisten = transport.listen('session://output', (payload) => seen.push(payload));
    win.__corvanite_event!('session://output', '{"taskId":"t","data":"</script>"}');
    win.__corvanite_event!('session://exit', '{}');
    unlisten();
    win.__corvanite_event!('session://output', '{}');
    expect(seen).toEqual([{ taskId: 't', data: '</script>' }]);
  });

  it('with the trace switch on, reports the first frame that shows tasks once, with its time since the load began', async () => {
    const { win } = fakeWindow(() => null);
    const frames: FrameRequestCallback[] = [];
    let now = 100;
    let shown = false;
    Object.assign(win, {
      __corvanite_trace: true,
      addEventListener: vi.fn(),
      requestAnimationFrame: (callback: FrameRequestCallback) => frames.push(callback),
      performance: { now: () => now },
      document: { querySelector: (selector: string) => (shown && selector === 'main [data-task-id]' ? {} : null) },
    });
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    const runFrame = () => frames.shift()?.(now);
    createWindowTransport(windowBridgeHandlers(win)!, win);
    runFrame();
    runFrame();
    shown = true;
    now = 250.25;
    runFrame();
    // The frame that showed them has been painted.
    runFrame();
    await vi.waitFor(() => expect(info).toHaveBeenCalled());
    expect(info.mock.calls).toEqual([['corvanite-trace: page painted its first tasks in 250.3 ms']]);
    expect(frames).toEqual([]);
    info.mockRestore();
  });
});
