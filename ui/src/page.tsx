// The page itself, loaded by the entry (main.tsx) once it has sent the start-up reads.
// It subscribes to the back end's events, takes the start's reads (their replies are
// in by now, or nearly) and only then mounts the view, rendering it at once: the
// first render draws the frame with what it shows, in the same task, rather than an
// empty frame first and the board a few tasks later. A read that takes longer than
// the start waits has the frame drawn without it.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { App } from './App';
import { holdUntilPainted, START_WAIT_MS, startPage, subscribePageEvents } from './store/page_start';

export function drawPage(root: HTMLElement): void {
  const releasePaint = holdUntilPainted();
  subscribePageEvents();
  let drawn = false;
  const draw = () => {
    if (drawn) return;
    drawn = true;
    clearTimeout(timer);
    flushSync(() =>
      createRoot(root).render(
        <StrictMode>
          <App started />
        </StrictMode>,
      ),
    );
    releasePaint();
  };
  const timer = setTimeout(draw, START_WAIT_MS);
  void startPage().finally(draw);
}
