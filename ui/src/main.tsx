// The page's entry, kept small and loaded async, so that it runs as soon as it has
// arrived (before the style sheet is in, maybe before the body is parsed): it sends
// the reads the first paint needs, so that the back end answers them while the rest
// of the page (a chunk of its own, which index.html has the browser fetch beside this
// one) is still being evaluated, and then draws the page.
import { sendStartupReads } from './store/startup_reads';
import './app.css';

// The page has one dark theme.
document.documentElement.classList.add('dark');

void sendStartupReads();

const parsed = new Promise<void>((resolve) => {
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => resolve(), { once: true });
  else resolve();
});

Promise.all([import('./page'), parsed]).then(
  ([{ drawPage }]) => drawPage(document.getElementById('root')!),
  (failure: unknown) => console.error('Failed to load the page:', failure),
);
