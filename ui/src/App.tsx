// The root view: the frame of the page (environment banner, sidebar beside the
// main area), the dialogs over it, the toast and the error banner. It starts the
// page: loads the projects, checks the environment, settles the notification
// permission, subscribes to the back end's events and listens for single keys.
import { Tooltip } from 'radix-ui';
import { useEffect } from 'react';
import { CommandPalette } from './dialogs/CommandPalette';
import { CreateTaskDialog } from './dialogs/CreateTaskDialog';
import { HelpDialog } from './dialogs/HelpDialog';
import { GithubImportDialog } from './dialogs/imports/GithubImportDialog';
import { LinearImportDialog } from './dialogs/imports/LinearImportDialog';
import { NewProjectDialog } from './dialogs/NewProjectDialog';
import { SearchDialog } from './dialogs/SearchDialog';
import { SettingsDialog } from './dialogs/SettingsDialog';
import { PriorityPicker, StatusPicker } from './dialogs/TaskPickers';
import { handlePaletteKey, handleSingleKey } from './keyboard/single_key';
import { getAppStore, useApp, useDialogFlag } from './store/app_store';
import { subscribeToBridgeEvents } from './store/bridge_reactions';
import { setupNotificationPermission } from './store/notifications';
import { selectCurrentProject } from './store/selectors';
import { EnvironmentBanner, ErrorBanner, TaskCreatedToast } from './views/Banners';
import { DetailView } from './views/DetailView';
import { ApprovalCentre } from './views/approvals/ApprovalCentre';
import { Sidebar } from './views/Sidebar';
import { TaskListView } from './views/TaskListView';

function useStartup(): void {
  useEffect(() => {
    const store = getAppStore().getState();
    void store.loadProjects();
    void store.checkEnvironment();
    void setupNotificationPermission();
    const unsubscribe = subscribeToBridgeEvents();
    document.addEventListener('keydown', handleSingleKey);
    window.addEventListener('keydown', handlePaletteKey, true);
    return () => {
      unsubscribe();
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
    const projectId = state.currentProjectId;
    if (loadingProjects || projectCount === 0 || projectId === null || state.tasks.length > 0) return;
    if (!state.projects.some((project) => project.id === projectId)) return;
    void state.restoreProject(projectId).then(() => {
      const { selectedTaskId, uiMode, selectTask } = getAppStore().getState();
      if (selectedTaskId !== null && uiMode === 'detail') selectTask(selectedTaskId);
    });
  }, [projectCount, loadingProjects]);
}

function MainArea() {
  const projectOpen = useApp((state) => selectCurrentProject(state) !== null);
  const uiMode = useApp((state) => state.uiMode);
  if (!projectOpen) return <p className="empty-hint">Select or create a project to get started.</p>;
  return uiMode === 'detail' ? <DetailView /> : <TaskListView />;
}

export function App() {
  useStartup();
  useRestoreSavedView();
  const [newProjectOpen, setNewProjectOpen] = useDialogFlag('newProject');
  const [linearOpen, setLinearOpen] = useDialogFlag('linearImport');
  const [githubOpen, setGithubOpen] = useDialogFlag('githubImport');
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
        <NewProjectDialog open={newProjectOpen} onOpenChange={setNewProjectOpen} />
        <CommandPalette />
        <SearchDialog />
        <SettingsDialog />
        <HelpDialog />
        <ApprovalCentre />
        {/* The palette's pair of import dialogs; the Settings dialog has its own. */}
        <LinearImportDialog open={linearOpen} onOpenChange={setLinearOpen} />
        <GithubImportDialog open={githubOpen} onOpenChange={setGithubOpen} />
        <StatusPicker />
        <PriorityPicker />
        <CreateTaskDialog />
      </div>
    </Tooltip.Provider>
  );
}
