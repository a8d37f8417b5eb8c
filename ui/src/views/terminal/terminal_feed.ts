// Joins a running session's terminal output into one stream for the emulator:
// the replay of what the agent printed before the view opened, then the live
// output in arrival order. Output is batched into one write per animation frame
// and held back until the emulator has been sized once. Keys and size changes go
// the other way. Closing ends everything on the page side; the session runs on.
import type { PageEvents, Unlisten } from '../../bridge';

export interface TerminalSize {
  rows: number;
  cols: number;
}

// The emulator, as the feed sees it.
export interface TerminalSurface {
  write(text: string): void;
  onInput(handler: (data: string) => void): Unlisten;
  // Fits the grid to its box: the new size, or null while the box has none.
  fit(): TerminalSize | null;
  dispose(): void;
}

// The back end, as the feed sees it.
export interface FeedBackend {
  replay(): Promise<string | null>;
  input(data: string): void;
  resize(size: TerminalSize): void;
  exited(reason: string): void;
  listen<K extends 'session://output' | 'session://exit'>(channel: K, handler: (payload: PageEvents[K]) => void): Unlisten;
}

export interface FrameClock {
  request(run: () => void): number;
  cancel(handle: number): void;
}

export const animationFrames: FrameClock = {
  request: (run) => requestAnimationFrame(run),
  cancel: (handle) => cancelAnimationFrame(handle),
};

// When no size change has been seen this long after opening, the terminal is fitted anyway.
export const FIRST_FIT_DELAY_MS = 100;

// The line written when the session ends, dim.
export const exitLine = (reason: string) => `\r\n\x1b[2m— session ${reason} —\x1b[22m\r\n`;

export interface TerminalFeed {
  // The box changed size: fit the grid and tell the session.
  resized(): void;
  close(): void;
}

export function openTerminalFeed(
  surface: TerminalSurface,
  backend: FeedBackend,
  onFailure: (error: unknown) => void,
  clock: FrameClock = animationFrames,
): TerminalFeed {
  let pending = '';
  let replayed = false;
  let early: string[] = [];
  let sized = false;
  let closed = false;
  let frame: number | null = null;
  let lastSize: TerminalSize | null = null;

  function flush() {
    frame = null;
    if (closed || !sized || pending === '') return;
    const text = pending;
    pending = '';
    try {
      surface.write(text);
    } catch (error) {
      onFailure(error);
    }
  }

  function schedule() {
    if (frame === null && !closed) frame = clock.request(flush);
  }

  // Everything shown goes through here, so that it keeps its place behind the replay.
  function accept(text: string) {
    if (closed || text === '') return;
    if (!replayed) {
      early.push(text);
      return;
    }
    pending += text;
    schedule();
  }

  function resized() {
    if (closed) return;
    let size: TerminalSize | null;
    try {
      size = surface.fit();
    } catch (error) {
      onFailure(error);
      return;
    }
    if (size === null) return;
    if (!sized) {
      sized = true;
      schedule();
    }
    if (lastSize?.rows === size.rows && lastSize.cols === size.cols) return;
    lastSize = size;
    backend.resize(size);
  }

  const stopInput = surface.onInput((data) => backend.input(data));
  const stopOutput = backend.listen('session://output', (payload) => accept(payload.data));
  void backend.replay().then((text) => {
    if (closed) return;
    replayed = true;
    const held = early;
    early = [];
    accept(text ?? '');
    for (const block of held) accept(block);
  });
  const stopExit = backend.listen('session://exit', (payload) => {
    const reason = payload.reason;
    accept(exitLine(reason));
    backend.exited(reason);
  });
  const firstFit = setTimeout(() => {
    if (!sized) resized();
  }, FIRST_FIT_DELAY_MS);

  return {
    resized,
    close() {
      if (closed) return;
      closed = true;
      if (frame !== null) clock.cancel(frame);
      clearTimeout(firstFit);
      stopInput();
      stopOutput();
      stopExit();
      pending = '';
      early = [];
      surface.dispose();
    },
  };
}
