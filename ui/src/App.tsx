// The root view: the frame of the page (environment banner, sidebar beside the
// main area), the dialogs over it, the toast and the error banner. It starts the
// page: loads the projects and reopens the saved view, subscribes to the back end's
// events and listens for single keys; once the frame is painted it checks the
// environment and settles the notification permission.
import { Tooltip } from 'radix-ui';
import { useEffect, useRef, useState } from 'react';
import { ErrorBoundary, errorMessage } from './components/ErrorBoundary';
import { OnceOpened } from './components/lazy_part';
import { installKeyHold } from './keyboard/key_hold';
import { handlePaletteKey, handleSingleKey } from './keyboard/single_key';
import { getAppStore, useApp, useDialogFlag } from './store/app_store';
import { setupNotificationPermission } from './store/notifications';
import { selectCurrentProject } from './store/selectors';
import { DetailView, GithubImportDialog, KeyDialogs, LinearImportDialog, NewProjectDialog, preloadLazyViews, SettingsDialog } from './lazy_views';
import { holdUntilPainted, openSavedView, START_WAIT_MS, startPage, subscribePageEvents, useStartPainted, whenStartPainted } from './store/page_start';
import { sendStartupReads } from './store/startup_reads';
import { EnvironmentBanner, ErrorBanner, TaskCreatedToast } from './views/Banners';
import { Sidebar } from './views/Sidebar';
import { TaskListView } from './views/TaskListView';

// The parts left out of the first paint load once the page has nothing else to do
// after it (within a second), so that compiling them holds up none of it.
const PRELOAD_WAIT_MS = 1000;

function preloadWhenIdle(): void {
  const preload = () =>
    void preloadLazyViews().catch((failure: unknown) => console.error('Failed to load a part of the page:', failure));
  if (typeof requestIdleCallback === 'function') requestIdleCallback(preload, { timeout: PRELOAD_WAIT_MS });
  else setTimeout(preload, PRELOAD_WAIT_MS / 10);
}

// The page's start: sends the reads the first paint needs (the entry has sent them
// already), loads the projects and reopens the saved view, and only then draws the
// frame, so that it is drawn once with what it shows; after that paint it checks the
// environment, settles the notification permission and loads the parts left out.
// The page itself makes those reads before it mounts the view (`started`, see
// page.tsx), so that its first render draws the frame. Answers whether the frame is
// drawn yet. The check for the saved view repeats whenever the number of projects or
// the loading flag changes after the start.
function useStartup(started: boolean): boolean {
  const [drawn, setDrawn] = useState(started);
  const starting = useRef(true);
  const releasePaint = useRef<() => void>(() => {});

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    if (started) {
      void startPage().finally(() => (starting.current = false));
    } else {
      releasePaint.current = holdUntilPainted();
      void sendStartupReads();
      const draw = () => setDrawn(true);
      timer = setTimeout(draw, START_WAIT_MS);
      void startPage().finally(() => {
        starting.current = false;
        clearTimeout(timer);
        draw();
      });
    }
    void whenStartPainted().then(() => {
      void getAppStore().getState().checkEnvironment();
      void setupNotificationPermission();
      preloadWhenIdle();
    });
    const unsubscribe = subscribePageEvents();
    const stopKeyHold = installKeyHold();
    document.addEventListener('keydown', handleSingleKey);
    window.addEventListener('keydown', handlePaletteKey, true);
    return () => {
      clearTimeout(timer);
      releasePaint.current();
      unsubscribe();
      stopKeyHold();
      document.removeEventListener('keydown', handleSingleKey);
      window.removeEventListener('keydown', handlePaletteKey, true);
    };
  }, [started]);

  useEffect(() => {
    if (drawn) releasePaint.current();
  }, [drawn]);

  const projectCount = useApp((state) => state.projects.length);
  const loadingProjects = useApp((state) => state.loadingProjects);
  useEffect(() => {
    // The live flag: a reload of the list may have begun in the same pass.
    if (starting.current || getAppStore().getState().loadingProjects) return;
    void openSavedView(true);
  }, [projectCount, loadingProjects]);

  return drawn;
}

// A task whose view fails to open leaves the list in its place and says why, so
// that a task the page remembers cannot blank it at every start.
function leaveFailedDetail(error: unknown): void {
  const store = getAppStore();
  store.getState().selectTask(null);
  store.setState({ error: `The task could not be opened: ${errorMessage(error)}` });
}

function MainArea() {
  const projectOpen = useApp((state) => selectCurrentProject(state) !== null);
  const uiMode = useApp((state) => state.uiMode);
  if (!projectOpen) return <p className="empty-hint">Select or create a project to get started.</p>;
  if (uiMode !== 'detail') return <TaskListView />;
  return (
    <ErrorBoundary fallback={() => null} onError={leaveFailedDetail}>
      <DetailView />
    </ErrorBoundary>
  );
}

// `started`: the page has begun the start's reads, subscribed to the events and
// holds the start's paint before it mounted the view (see page.tsx).
export function App({ started = false }: { started?: boolean }) {
  const drawn = useStartup(started);
  const startPainted = useStartPainted();
  const [newProjectOpen, setNewProjectOpen] = useDialogFlag('newProject');
  const [linearOpen, setLinearOpen] = useDialogFlag('linearImport');
  const [githubOpen, setGithubOpen] = useDialogFlag('githubImport');
  const [settingsOpen] = useDialogFlag('settings');
  if (!drawn) return <div className="app" aria-busy="true" />;
  return (
    <Tooltip.Provider delayDuration={400}>
      <div className="app">
        <EnvironmentBanner />
        <div className="frame">
          <Sidebar />
          <main className="main-area">
            <MainArea />
            {/* Below the main area's content, so that it covers none of it; above the dialogs. */}
            <div className="corner-stack">
              <TaskCreatedToast />
              <ErrorBanner />
            </div>
          </main>
        </div>
        {/* Dialogs opened by a click load on first use; those a key opens load from
            a chunk of their own once the start has painted (which draws none of
            them, all closed), and are here from then on, so that the keys typed
            next reach them. */}
        <OnceOpened open={newProjectOpen}>
          <NewProjectDialog open={newProjectOpen} onOpenChange={setNewProjectOpen} />
        </OnceOpened>
        <OnceOpened open={settingsOpen}>
          <SettingsDialog />
        </OnceOpened>
        {/* The palette's pair of import dialogs; the Settings dialog has its own. */}
        <OnceOpened open={linearOpen}>
          <LinearImportDialog open={linearOpen} onOpenChange={setLinearOpen} />
        </OnceOpened>
        <OnceOpened open={githubOpen}>
          <GithubImportDialog open={githubOpen} onOpenChange={setGithubOpen} />
        </OnceOpened>
        {startPainted && <KeyDialogs />}
      </div>
    </Tooltip.Provider>
  );
}
