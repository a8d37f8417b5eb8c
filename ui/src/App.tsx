// The root view: the frame of the page (environment banner, sidebar beside the
// main area), the dialogs over it, the toast and the error banner. It starts the
// page: loads the projects, checks the environment, settles the notification
// permission, subscribes to the back end's events and listens for single keys.
import { Tooltip } from 'radix-ui';
import { useEffect } from 'react';
import { CommandPalette } from './dialogs/CommandPalette';
import { CreateTaskDialog } from './dialogs/CreateTaskDialog';
import { HelpDialog } from './dialogs/HelpDialog';
import { SearchDialog } from './dialogs/SearchDialog';
import { PriorityPicker, StatusPicker } from './dialogs/TaskPickers';
import { ErrorBoundary, errorMessage } from './components/ErrorBoundary';
import { OnceOpened } from './components/lazy_part';
import { installKeyHold } from './keyboard/key_hold';
import { handlePaletteKey, handleSingleKey } from './keyboard/single_key';
import { getAppStore, useApp, useDialogFlag } from './store/app_store';
import { subscribeToBridgeEvents } from './store/bridge_reactions';
import { setupNotificationPermission } from './store/notifications';
import { selectCurrentProject } from './store/selectors';
import { DetailView, GithubImportDialog, LinearImportDialog, NewProjectDialog, preloadLazyViews, SettingsDialog } from './lazy_views';
import { EnvironmentBanner, ErrorBanner, TaskCreatedToast } from './views/Banners';
import { ApprovalCentre } from './views/approvals/ApprovalCentre';
import { Sidebar } from './views/Sidebar';
import { TaskListView } from './views/TaskListView';

// The parts left out of the first paint load once the page has painted what it
// opened with and has nothing else to do (within a second), so that compiling
// them holds up none of it.
const PRELOAD_WAIT_MS = 1000;

function preloadAfterPaint(): void {
  const preload = () =>
    void preloadLazyViews().catch((failure: unknown) => console.error('Failed to load a part of the page:', failure));
  requestAnimationFrame(() => {
    if (typeof requestIdleCallback === 'function') requestIdleCallback(preload, { timeout: PRELOAD_WAIT_MS });
    else setTimeout(preload, PRELOAD_WAIT_MS / 10);
  });
}

function useStartup(): void {
  useEffect(() => {
    const store = getAppStore().getState();
    void store.loadProjects();
    void store.readSavedProjectAhead();
    void store.checkEnvironment();
    void setupNotificationPermission();
    const unsubscribe = subscribeToBridgeEvents();
    const stopKeyHold = installKeyHold();
    document.addEventListener('keydown', handleSingleKey);
    window.addEventListener('keydown', handlePaletteKey, true);
    return () => {
      unsubscribe();
      stopKeyHold();
      document.removeEventListener('keydown', handleSingleKey);
      window.removeEventListener('keydown', handlePaletteKey, true);
    };
  }, []);
}

// Reopens the saved project once the project list is there, and the saved task
// when the page was left in detail mode.
function useRestoreSavedView(): void {
  const projectCount = useApp((state) => state.projects.length);
  const loadingProjects = useApp((state) => state.loadingProjects);
  useEffect(() => {
    const state = getAppStore().getState();
    // The live flag: the list is asked for in the same pass as this first check.
    if (state.loadingProjects) return;
    const projectId = state.currentProjectId;
    const saved = projectId !== null && state.projects.some((project) => project.id === projectId);
    if (!saved || state.tasks.length > 0) {
      preloadAfterPaint();
      return;
    }
    void state.restoreProject(projectId).then(() => {
      const { selectedTaskId, uiMode, selectTask } = getAppStore().getState();
      if (selectedTaskId !== null && uiMode === 'detail') selectTask(selectedTaskId);
      preloadAfterPaint();
    });
  }, [projectCount, loadingProjects]);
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

export function App() {
  useStartup();
  useRestoreSavedView();
  const [newProjectOpen, setNewProjectOpen] = useDialogFlag('newProject');
  const [linearOpen, setLinearOpen] = useDialogFlag('linearImport');
  const [githubOpen, setGithubOpen] = useDialogFlag('githubImport');
  const [settingsOpen] = useDialogFlag('settings');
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
        {/* Dialogs opened by a click load on first use; those a key opens are here
            from the start, so that the keys typed next reach them. */}
        <OnceOpened open={newProjectOpen}>
          <NewProjectDialog open={newProjectOpen} onOpenChange={setNewProjectOpen} />
        </OnceOpened>
        <CommandPalette />
        <SearchDialog />
        <OnceOpened open={settingsOpen}>
          <SettingsDialog />
        </OnceOpened>
        <HelpDialog />
        <ApprovalCentre />
        {/* The palette's pair of import dialogs; the Settings dialog has its own. */}
        <OnceOpened open={linearOpen}>
          <LinearImportDialog open={linearOpen} onOpenChange={setLinearOpen} />
        </OnceOpened>
        <OnceOpened open={githubOpen}>
          <GithubImportDialog open={githubOpen} onOpenChange={setGithubOpen} />
        </OnceOpened>
        <StatusPicker />
        <PriorityPicker />
        <CreateTaskDialog />
      </div>
    </Tooltip.Provider>
  );
}
