// The desktop window's bridge: command calls go to the script message handler
// "corvanite", host calls (opening a link) to "corvanite_shell"; both answer
// {ok, value} or {ok, error}. The host delivers events by calling
// window.__corvanite_event(name, payloadJson), the payload passed as an argument.
import { EventHub } from './event_hub';
import { settleReply, type CommandArgs, type Transport } from './transport';

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface WindowBridgeHandlers {
  corvanite: MessageHandler;
  corvanite_shell: MessageHandler;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Partial<WindowBridgeHandlers> };
    __corvanite_event?: (name: string, payloadJson: string) => void;
    __corvanite_trace?: boolean;
  }
}

// The window's handlers when this page runs inside the desktop window.
export function windowBridgeHandlers(win: Window = window): WindowBridgeHandlers | null {
  const handlers = win.webkit?.messageHandlers;
  if (handlers?.corvanite && handlers.corvanite_shell) {
    return handlers as WindowBridgeHandlers;
  }
  return null;
}

// Runs `then` once the next frame has been rendered: a task posted from a frame
// callback runs after that frame. One channel carries every such task, in order: the
// web engine keeps each port a page has made in touch with its network process
// until the port is collected, which made a channel per call cost more with each.
let paintedChannel: MessageChannel | null = null;
const afterPaint: (() => void)[] = [];

function afterNextPaint(win: Window, then: () => void): void {
  win.requestAnimationFrame(() => {
    if (!paintedChannel) {
      paintedChannel = new MessageChannel();
      paintedChannel.port1.onmessage = () => afterPaint.shift()?.();
    }
    afterPaint.push(then);
    paintedChannel.port2.postMessage(null);
  });
}

// The host answers with JSON text rather than a built value: text crosses into the
// page as one block, which parses here far quicker than a large value is copied over.
function settleHostReply(reply: unknown): unknown {
  let parsed: unknown = null;
  if (typeof reply === 'string') {
    try {
      parsed = JSON.parse(reply);
    } catch {
      // settled below as a reply this page does not understand
    }
  }
  return settleReply(parsed);
}

// With the trace switch on, each key pressed and the frame painted after it go to
// the console too, with the element the key went to and the time between them: the
// window's benchmark presses keys from outside the page and reads how long the page
// took to show each one.
function traceKeyPaints(win: Window): void {
  win.addEventListener(
    'keydown',
    (event) => {
      // The event's own time stamp is not read: in the window it is the display
      // server's time, on a clock of its own.
      const pressed = win.performance.now();
      const target = event.target instanceof Element ? event.target.tagName.toLowerCase() : 'page';
      afterNextPaint(win, () => {
        const ms = (win.performance.now() - pressed).toFixed(1);
        console.info(`corvanite-trace: page painted key ${event.key} on ${target} in ${ms} ms`);
      });
    },
    true,
  );
}

// With the trace switch on, the first frame that shows tasks (rows of the list or
// cards of the board) goes to the console too, with its time since the page's load
// began: the window's benchmark reads its cold start from it. A page that shows no
// task within the first half minute is not watched any longer.
const FIRST_TASKS_WATCH_MS = 30_000;

function traceFirstTasksPainted(win: Window): void {
  const watch = () =>
    win.requestAnimationFrame(() => {
      if (win.document.querySelector('main [data-task-id]') === null) {
        if (win.performance.now() < FIRST_TASKS_WATCH_MS) watch();
        return;
      }
      afterNextPaint(win, () => {
        console.info(`corvanite-trace: page painted its first tasks in ${win.performance.now().toFixed(1)} ms`);
      });
    });
  watch();
}

export function createWindowTransport(handlers: WindowBridgeHandlers, win: Window = window): Transport {
  const hub = new EventHub();
  win.__corvanite_event = (name, payloadJson) => hub.dispatchJson(name, payloadJson);

  // Set by the host's diagnostic switch (CORVANITE_TRACE_BRIDGE=1): each reply,
  // and the first frame painted after the page has taken it in, are written to the
  // console, which the host then copies to its standard error.
  const trace = (cmd: string, outcome: string) => {
    if (!win.__corvanite_trace) return;
    console.info(`corvanite-trace: page got reply ${cmd} ${outcome}`);
    // Two frames on: the page renders what a reply brings in a task of its own,
    // which may come after the first.
    afterNextPaint(win, () => afterNextPaint(win, () => console.info(`corvanite-trace: page painted after ${cmd}`)));
  };

  if (win.__corvanite_trace) {
    traceKeyPaints(win);
    traceFirstTasksPainted(win);
  }

  return {
    async invoke(cmd: string, args: CommandArgs) {
      const reply = await handlers.corvanite.postMessage({ cmd, args });
      try {
        const value = settleHostReply(reply);
        trace(cmd, 'ok');
        return value;
      } catch (error) {
        trace(cmd, 'error');
        throw error;
      }
    },
    listen: (event, handler) => hub.listen(event, handler),
    async openUrl(url: string) {
      settleHostReply(await handlers.corvanite_shell.postMessage({ call: 'open_url', url }));
    },
  };
}
