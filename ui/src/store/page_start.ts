// The first paint of the page's start, which the reads and work that paint does not
// need wait for (the code tree, the sync status, closing the open project's lost
// sessions, the environment check, the notification permission, the parts of the page
// loaded later), so that none of them holds up the board. Outside a start (a view shown
// on its own in a test, any time after the start) nothing waits.

import { useEffect, useState } from 'react';

// A page that is not shown paints nothing; its start goes on after this long.
const PAINT_WAIT_MS = 1000;

let painted: Promise<void> = Promise.resolve();
let paintedNow = true;

// Runs `then` once the next frame has been rendered (a task posted from a frame
// callback runs after that frame), or after PAINT_WAIT_MS when no frame comes.
export function afterNextPaint(then: () => void): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    then();
  };
  const timer = setTimeout(once, PAINT_WAIT_MS);
  requestAnimationFrame(() =>
    setTimeout(() => {
      clearTimeout(timer);
      once();
    }, 0),
  );
}

// From now on whenStartPainted waits; the function returned ends the wait once the
// next frame has been painted (it is safe to call more than once).
export function holdUntilPainted(): () => void {
  let release!: () => void;
  paintedNow = false;
  painted = new Promise((resolve) => (release = resolve));
  const done = painted;
  void done.then(() => {
    if (painted === done) paintedNow = true;
  });
  let called = false;
  return () => {
    if (called) return;
    called = true;
    afterNextPaint(release);
  };
}

export function whenStartPainted(): Promise<void> {
  return painted;
}

// Whether the start has painted, for a view that draws less until then (what is just
// out of view, say); it draws again once the start has painted.
export function useStartPainted(): boolean {
  const [now, setNow] = useState(paintedNow);
  useEffect(() => {
    if (now) return;
    let mounted = true;
    void whenStartPainted().then(() => mounted && setNow(true));
    return () => {
      mounted = false;
    };
  }, [now]);
  return now;
}
