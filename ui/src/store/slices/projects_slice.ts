// The projects: the registered list, the open one, the environment check, and the
// reads of the sidebar and the project dialogs.
import type { StateCreator } from 'zustand/vanilla';
import { dropAhead } from '../../bridge/reads_ahead';
import { loadReadMap, type SavedView } from '../persist';
import type { AppFields, AppState } from '../state';
import type { CodeTreeNode, EnvironmentCheck, Project, SyncStatus } from '../types';
import { heldEventFields, NO_EVENTS } from '../event_pages';
import { asList, type StoreKit } from './kit';

export interface ProjectsFields {
  // Every registered project, archived ones included.
  projects: Project[];
  currentProjectId: string | null;
  loadingProjects: boolean;
  env: EnvironmentCheck | null;
}

export interface ProjectsActions {
  loadProjects(): Promise<void>;
  checkEnvironment(): Promise<void>;
  createProject(name: string, key: string, repoPaths: string[]): Promise<Project | null>;
  openProject(projectId: string): Promise<void>;
  // With `reconcile` false the caller closes the project's lost sessions itself, later
  // (the page's start does so once it has painted the project).
  restoreProject(projectId: string, options?: { reconcile?: boolean }): Promise<void>;
  // Closes the project's lost sessions (reconcile_project) and, when that closed any
  // while the project is open, reads its tasks again.
  reconcileProject(projectId: string): Promise<void>;
  archiveProject(projectId: string): Promise<void>;
  unarchiveProject(projectId: string): Promise<void>;
  addProjectRepos(projectId: string, repoPaths: string[]): Promise<Project | null>;
  removeProjectRepo(projectId: string, repoPath: string): Promise<void>;
  // Path completion of the project dialogs; a failure is an empty list, never an error.
  listDirectory(path: string): Promise<string[]>;
  // The sidebar's own reads, whose failures it shows its own way (null, no banner).
  fetchCodeTree(projectId: string): Promise<CodeTreeNode[] | null>;
  fetchSyncStatus(projectId: string): Promise<SyncStatus | null>;
}

export type ProjectsSlice = ProjectsFields & ProjectsActions;

export const projectsSlice =
  (kit: StoreKit, saved: SavedView): StateCreator<AppState, [], [], ProjectsSlice> =>
  (set, get) => {
    const { latest, call, quietCall } = kit;

    // The state a project starts from when it is opened or restored. The read map
    // of the project already open (the saved one, read when the store was made) is
    // the stored one: every change of it goes through the store.
    function enterProject(projectId: string): Partial<AppFields> {
      const { currentProjectId, readMap } = get();
      return {
        currentProjectId: projectId,
        tasks: [],
        labels: [],
        readMap: currentProjectId === projectId ? readMap : loadReadMap(projectId),
      };
    }

    // The project's tasks and labels are read beside the closing of its lost
    // sessions, not after it: only when that closed any is the list read again.
    async function loadProjectContents(projectId: string, reconcile: boolean): Promise<void> {
      const reconciled = reconcile ? get().reconcileProject(projectId) : undefined;
      const contents = Promise.all([get().loadTasks(), get().loadLabels()]);
      // What was read ahead is taken now or never.
      dropAhead();
      await reconciled;
      await contents;
    }

    function replaceProject(project: Project): void {
      set((state) => ({ projects: state.projects.map((entry) => (entry.id === project.id ? project : entry)) }));
    }

    return {
      projects: [],
      currentProjectId: saved.currentProjectId,
      loadingProjects: false,
      env: null,

      async loadProjects() {
        const ticket = latest.take('projects');
        set({ loadingProjects: true });
        const projects = await call('list_projects');
        if (!latest.isNewest('projects', ticket)) return;
        const listed = asList(projects);
        // Reads sent ahead for a saved project that is gone end unseen, as it does.
        const currentId = get().currentProjectId;
        if (!listed.some((project) => project.id === currentId)) dropAhead();
        set({ projects: listed, loadingProjects: false });
      },

      async checkEnvironment() {
        const env = await call('check_environment');
        if (env) set({ env });
      },

      async createProject(name, key, repoPaths) {
        const project = await call('create_project', { name, key, repoPaths });
        if (!project) return null;
        set((state) => ({ projects: [...state.projects, project] }));
        await get().openProject(project.id);
        return project;
      },

      async openProject(projectId) {
        const entered = enterProject(projectId);
        set((state) => ({
          ...entered,
          selectedTaskId: null,
          cursorTaskId: null,
          allSubtasks: [],
          expandedTaskIds: {},
          subtasksByParent: {},
          ...heldEventFields(NO_EVENTS),
          detailSubtasks: [],
          detailTask: null,
          detailParent: null,
          uiMode: 'list',
          filters: { ...state.filters, initiative: null, codeArea: null, labels: [] },
        }));
        await loadProjectContents(projectId, true);
      },

      async restoreProject(projectId, { reconcile = true } = {}) {
        const state = get();
        if (state.currentProjectId === projectId && state.tasks.length > 0) return;
        set(enterProject(projectId));
        await loadProjectContents(projectId, reconcile);
      },

      async reconcileProject(projectId) {
        const settled = await call('reconcile_project', { projectId });
        if ((settled ?? 0) > 0 && get().currentProjectId === projectId) await get().loadTasks();
      },

      async archiveProject(projectId) {
        await call('archive_project', { projectId });
        if (get().currentProjectId === projectId) set({ currentProjectId: null, tasks: [], selectedTaskId: null });
        await get().loadProjects();
      },

      async unarchiveProject(projectId) {
        await call('unarchive_project', { projectId });
        await get().loadProjects();
      },

      async addProjectRepos(projectId, repoPaths) {
        const project = await call('add_project_repos', { projectId, repoPaths });
        if (!project) return null;
        replaceProject(project);
        return project;
      },

      async removeProjectRepo(projectId, repoPath) {
        const project = await call('remove_project_repo', { projectId, repoPath });
        if (project) replaceProject(project);
      },

      async listDirectory(path) {
        return asList(await quietCall('list_directory', { path }));
      },

      fetchCodeTree: async (projectId) => (await quietCall('code_tree', { projectId })) ?? null,
      fetchSyncStatus: async (projectId) => (await quietCall('get_sync_status', { projectId })) ?? null,
    };
  };
