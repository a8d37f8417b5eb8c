// Issue imports into the open project (Linear and GitHub) and the cloud sync of a
// project.
import type { StateCreator } from 'zustand/vanilla';
import { invoke, type CommandReplies } from '../../bridge';
import type { AppState } from '../state';
import type { CloudAuth, CloudProject, GithubIssue, LinearIssue, Task } from '../types';
import { asList, type ProjectArgsOf, type ProjectCommand, type StoreKit } from './kit';

export interface IntegrationsActions {
  // Issue imports of the open project
  setLinearApiKey(apiKey: string): Promise<boolean>;
  getLinearApiKey(): Promise<string | null>;
  // The searches show their failures in their dialog: each rejects with the back
  // end's text and leaves the error banner alone.
  searchLinearIssues(query: string): Promise<LinearIssue[]>;
  setGithubRepo(repo: string): Promise<boolean>;
  getGithubRepo(): Promise<string | null>;
  searchGithubIssues(query: string): Promise<GithubIssue[]>;
  importLinearIssue(issueId: string): Promise<Task | null>;
  syncLinearIssue(issueId: string): Promise<Task | null>;
  importGithubIssue(number: number): Promise<Task | null>;
  // An import or sync of all shows its failure in its dialog: each rejects with
  // the back end's text and leaves the error banner alone.
  importAllLinearIssues(): Promise<number>;
  syncAllLinearIssues(): Promise<number>;
  importAllGithubIssues(): Promise<number>;

  // Cloud sync of a project, for the Settings dialog's section and its dialog,
  // which show failures their own way: each rejects with the back end's text.
  loginCloud(serverUrl: string, email: string, password: string): Promise<CloudAuth>;
  registerCloud(serverUrl: string, email: string, password: string, name: string): Promise<CloudAuth>;
  listCloudProjects(serverUrl: string, token: string): Promise<CloudProject[]>;
  enableCloudSync(projectId: string, serverUrl: string, token: string, cloudProjectId: string | null): Promise<void>;
  forceSync(projectId: string): Promise<void>;
  disableCloudSync(projectId: string): Promise<void>;
}

export type IntegrationsSlice = IntegrationsActions;

export const integrationsSlice =
  (kit: StoreKit): StateCreator<AppState, [], [], IntegrationsSlice> =>
  (_set, get) => {
    const { projectCall, projectRead } = kit;

    // A call for the open project that reloads the tasks afterwards.
    async function reloadingCall<K extends ProjectCommand>(
      cmd: K,
      ...args: ProjectArgsOf<K>
    ): Promise<NonNullable<CommandReplies[K]> | null> {
      const answer = await projectCall(cmd, ...args);
      await get().loadTasks();
      if (answer === undefined || answer === null) return null;
      return answer;
    }

    // An import or sync of all, rejecting with the back end's text; the tasks are
    // reloaded however it ends: one that fails partway (an issue left out) keeps what
    // it brought.
    async function countingAll(cmd: 'import_all_linear_issues' | 'sync_all_linear_issues' | 'import_all_github_issues') {
      try {
        return await projectRead(cmd);
      } finally {
        await get().loadTasks();
      }
    }

    return {
      async setLinearApiKey(apiKey) {
        return (await projectCall('set_linear_api_key', { apiKey })) !== undefined;
      },
      getLinearApiKey: async () => (await projectCall('get_linear_api_key')) ?? null,
      searchLinearIssues: async (query) => asList((await projectRead('search_linear_issues', { query })) as LinearIssue[]),
      async setGithubRepo(repo) {
        return (await projectCall('set_github_repo', { repo })) !== undefined;
      },
      getGithubRepo: async () => (await projectCall('get_github_repo')) ?? null,
      searchGithubIssues: async (query) => asList((await projectRead('search_github_issues', { query })) as GithubIssue[]),
      importLinearIssue: (issueId) => reloadingCall('import_linear_issue', { issueId }),
      syncLinearIssue: (issueId) => reloadingCall('sync_linear_issue', { issueId }),
      importGithubIssue: (number) => reloadingCall('import_github_issue', { number }),
      importAllLinearIssues: () => countingAll('import_all_linear_issues'),
      syncAllLinearIssues: () => countingAll('sync_all_linear_issues'),
      importAllGithubIssues: () => countingAll('import_all_github_issues'),

      loginCloud: (serverUrl, email, password) => invoke('login_cloud', { serverUrl, email, password }) as Promise<CloudAuth>,
      // An empty name is left out, so that the server keeps none.
      registerCloud: (serverUrl, email, password, name) =>
        invoke('register_cloud', { serverUrl, email, password, ...(name === '' ? {} : { name }) }) as Promise<CloudAuth>,
      listCloudProjects: async (serverUrl, token) => asList(await invoke('list_cloud_projects', { serverUrl, token })),
      // Linking and unlinking change the project's isCloud, which names its task branches.
      async enableCloudSync(projectId, serverUrl, token, cloudProjectId) {
        await invoke('enable_cloud_sync', { projectId, serverUrl, token, cloudProjectId });
        void get().loadProjects();
      },
      async forceSync(projectId) {
        await invoke('force_sync', { projectId });
      },
      async disableCloudSync(projectId) {
        await invoke('disable_cloud_sync', { projectId });
        void get().loadProjects();
      },
    };
  };
