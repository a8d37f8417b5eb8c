// The shape of the one global store: its fields with their initial values, and
// the actions every view runs instead of calling the back end itself.
import type { SavedView } from './persist';
import type { ReadMap } from './read_state';
import type { SettingName, SettingValues } from './settings';
import type {
  ApprovalRequest,
  CloudAuth,
  CloudProject,
  CodeTreeNode,
  EnvironmentCheck,
  FileChange,
  GithubIssue,
  Label,
  LinearIssue,
  PlanningMessage,
  Priority,
  Project,
  RebaseResult,
  RepoCommits,
  RepoFile,
  RepoReview,
  ResolvedCodeRef,
  SandboxAvailability,
  Skill,
  SortBy,
  SyncStatus,
  Task,
  TaskEvent,
  TaskState,
  TaskUsage,
  ToolCallAssessment,
  TranscriptLine,
  ViewMode,
} from './types';

// Dialogs whose open flag the keyboard handler must see. The approval centre and
// the two pickers have fields of their own.
export type DialogName = 'newProject' | 'help' | 'palette' | 'search' | 'settings' | 'linearImport' | 'githubImport';

export interface TaskToast {
  taskId: string;
  identifier: string;
  title: string;
}

export type TaskMarks = Record<string, true>;

export interface AppFields extends SavedView {
  projects: Project[];
  tasks: Task[];
  labels: Label[];
  cursorTaskId: string | null;
  statusPickerTaskId: string | null;
  priorityPickerTaskId: string | null;
  detailEvents: TaskEvent[];
  detailSubtasks: Task[];
  detailTask: Task | null;
  detailParent: Task | null;
  detailLoading: boolean;
  allSubtasks: Task[];
  expandedTaskIds: TaskMarks;
  subtasksByParent: Record<string, Task[]>;
  readMap: ReadMap;
  aiReviewing: TaskMarks;
  reviewAvailable: Record<string, boolean>;
  taskUsage: Record<string, TaskUsage>;
  planningOpen: boolean;
  planningSending: TaskMarks;
  generatingTasks: TaskMarks;
  askingQuestions: TaskMarks;
  gitProgress: Record<string, string>;
  pendingApprovals: ApprovalRequest[];
  approvalDialogOpen: boolean;
  toolAssessments: Record<string, ToolCallAssessment>;
  loadingProjects: boolean;
  loadingTasks: boolean;
  error: string | null;
  taskToast: TaskToast | null;
  env: EnvironmentCheck | null;
  dialogs: Partial<Record<DialogName, boolean>>;
}

// What a change may have moved beyond the task's own record, events and sub-tasks
// (which a reload always reads): the task branch (a commit, a merge, a removed
// worktree, the end of a session) and the token usage (a session that ran or ended).
export interface ChangeReach {
  branch?: boolean;
  usage?: boolean;
}

// The end of an agent session: its work may be on the branch, and its usage is final.
export const SESSION_END: ChangeReach = { branch: true, usage: true };

export interface AppActions {
  // Projects
  loadProjects(): Promise<void>;
  checkEnvironment(): Promise<void>;
  createProject(name: string, key: string, repoPaths: string[]): Promise<Project | null>;
  openProject(projectId: string): Promise<void>;
  restoreProject(projectId: string): Promise<void>;
  archiveProject(projectId: string): Promise<void>;
  unarchiveProject(projectId: string): Promise<void>;
  addProjectRepos(projectId: string, repoPaths: string[]): Promise<Project | null>;
  removeProjectRepo(projectId: string, repoPath: string): Promise<void>;
  // Path completion of the project dialogs; a failure is an empty list, never an error.
  listDirectory(path: string): Promise<string[]>;
  // The sidebar's own reads, whose failures it shows its own way (null, no banner).
  fetchCodeTree(projectId: string): Promise<CodeTreeNode[] | null>;
  fetchSyncStatus(projectId: string): Promise<SyncStatus | null>;

  // Tasks and the detail
  loadTasks(): Promise<void>;
  loadLabels(): Promise<void>;
  createLabel(name: string, color: string): Promise<Label | null>;
  deleteLabel(labelId: string): Promise<void>;
  createTask(title: string, parentId?: string | null): Promise<Task | null>;
  selectTask(taskId: string | null): void;
  loadDetail(taskId: string, reach?: ChangeReach): Promise<void>;
  refreshTask(taskId: string, reach?: ChangeReach): Promise<void>;
  refreshReviewAvailable(taskId: string): Promise<void>;
  fetchTaskUsage(taskId: string, force?: boolean): Promise<void>;
  invalidateTaskUsage(taskId: string): void;
  rebuildProjections(): Promise<void>;
  seedDemoTasks(): Promise<void>;

  // Reads of the detail whose failures it shows its own way: null or an empty
  // list, and no banner.
  resolveCodeRefs(taskId: string): Promise<ResolvedCodeRef[] | null>;
  listRepoFiles(): Promise<RepoFile[]>;
  listSkills(): Promise<Skill[]>;
  transcriptSlice(sessionId: string, from: string | null, to: string | null): Promise<TranscriptLine[] | null>;
  planningTranscript(taskId: string): Promise<PlanningMessage[] | null>;

  // The terminal of a running agent session. Failures are ignored: the replay is
  // then null, and live output still comes.
  sessionOutput(taskId: string): Promise<string | null>;
  sessionInput(taskId: string, data: string): Promise<void>;
  sessionResize(taskId: string, rows: number, cols: number): Promise<void>;
  // Reports the end of a session seen by the terminal, then reloads the task.
  reportSessionExit(projectId: string, taskId: string, reason: string): Promise<void>;

  // The review panel's reads: a failure rejects with the back end's text, which
  // the panel reports its own way (no banner).
  getReview(taskId: string): Promise<RepoReview[]>;
  listCommits(taskId: string): Promise<RepoCommits[]>;
  commitDiff(taskId: string, repo: string, sha: string): Promise<FileChange[]>;

  // Settings, one at a time: a failed read is undefined and shows nothing; a
  // failed save shows its text in the error banner and answers false.
  readSetting<N extends SettingName>(name: N, projectId: string | null): Promise<SettingValues[N] | undefined>;
  saveSetting<N extends SettingName>(name: N, projectId: string | null, value: SettingValues[N]): Promise<boolean>;
  getSandboxAvailability(): Promise<SandboxAvailability | null>;

  // The list, the board and the keyboard cursor
  toggleExpand(taskId: string): Promise<void>;
  setExpanded(taskId: string, open: boolean): Promise<void>;
  setCursor(taskId: string | null): void;
  moveCursor(delta: number): void;
  moveCursorColumn(delta: number): void;
  moveTaskColumn(delta: number): Promise<void>;
  openCursor(): void;
  startCursorTask(): Promise<void>;
  openStatusPicker(): void;
  closeStatusPicker(): void;
  openPriorityPicker(): void;
  closePriorityPicker(): void;

  // Task edits: each answers the updated task, or null when the call failed.
  changeState(taskId: string, state: TaskState): Promise<Task | null>;
  startTask(taskId: string, plan?: boolean): Promise<Task | null>;
  resumeTask(taskId: string): Promise<Task | null>;
  continueWithPrompt(taskId: string, prompt: string): Promise<Task | null>;
  stopSession(taskId: string): Promise<Task | null>;
  requestChanges(taskId: string): Promise<Task | null>;
  mergeTask(taskId: string): Promise<Task | null>;
  rebaseWithAi(taskId: string): Promise<Task | null>;
  cancelTask(taskId: string): Promise<Task | null>;
  requestAiFix(taskId: string): Promise<Task | null>;
  addReviewComment(taskId: string, body: string, file?: string | null, line?: number | null): Promise<Task | null>;
  setTitle(taskId: string, title: string): Promise<Task | null>;
  setDescription(taskId: string, description: string): Promise<Task | null>;
  setPriority(taskId: string, priority: Priority): Promise<Task | null>;
  setAssignee(taskId: string, assignee: string | null): Promise<Task | null>;
  addLabel(taskId: string, labelName: string): Promise<Task | null>;
  removeLabel(taskId: string, labelName: string): Promise<Task | null>;
  addComment(taskId: string, body: string): Promise<Task | null>;
  addCodeRef(taskId: string, repo: string, path: string): Promise<Task | null>;
  removeCodeRef(taskId: string, repo: string, path: string, symbol: string | null): Promise<Task | null>;
  setInitiative(taskId: string, initiative: string | null): Promise<Task | null>;
  setTaskModel(taskId: string, model: string | null): Promise<Task | null>;
  createGithubPr(taskId: string): Promise<Task | null>;

  // Other work on a task
  rebaseTask(taskId: string): Promise<RebaseResult | null>;
  openInTerminal(taskId: string): Promise<void>;
  popoutSession(taskId: string): Promise<void>;

  // Long agent jobs: a busy mark per task that the matching event clears.
  runAiReview(taskId: string): Promise<void>;
  clearAiReviewing(taskId: string): void;
  sendPlanningMessage(taskId: string, message: string): Promise<void>;
  clearPlanningSending(taskId: string): void;
  closePlanning(): void;
  togglePlanning(): void;
  setGitProgress(taskId: string, message: string): void;
  generateTasksFromComment(taskId: string, comment: string): Promise<void>;
  clearGeneratingTasks(taskId: string): void;
  askQuestion(taskId: string, question: string): Promise<void>;
  clearAskingQuestions(taskId: string): void;

  // Tool approvals
  addPendingApproval(request: ApprovalRequest): Promise<void>;
  removePendingApproval(requestId: string): void;
  resolveApproval(requestId: string, decision: 'allow' | 'deny', rule?: boolean, auto?: boolean): Promise<void>;
  assessToolCall(request: ApprovalRequest): Promise<ToolCallAssessment>;
  maybeAutoAccept(request: ApprovalRequest): Promise<void>;
  openApprovalDialog(): void;
  closeApprovalDialog(): void;

  // Filters and view settings
  toggleFilterState(state: TaskState): void;
  clearFilterStates(): void;
  toggleFilterLabel(name: string): void;
  clearFilterLabels(): void;
  setCodeArea(path: string | null): void;
  setInitiativeFilter(initiative: string | null): void;
  clearAllFilters(): void;
  setSortBy(sortBy: SortBy): void;
  setViewMode(viewMode: ViewMode): void;
  toggleTerminalCollapsed(): void;
  toggleReviewCollapsed(): void;
  setTerminalHeight(px: number): void;
  setReviewHeight(px: number): void;
  setSidebarWidth(px: number): void;
  setPropertiesWidth(px: number): void;
  setDialogOpen(name: DialogName, open: boolean): void;
  clearError(): void;
  clearTaskToast(): void;

  // Issue imports of the open project
  setLinearApiKey(apiKey: string): Promise<boolean>;
  getLinearApiKey(): Promise<string | null>;
  searchLinearIssues(query: string): Promise<LinearIssue[] | null>;
  setGithubRepo(repo: string): Promise<boolean>;
  getGithubRepo(): Promise<string | null>;
  searchGithubIssues(query: string): Promise<GithubIssue[] | null>;
  importLinearIssue(issueId: string): Promise<Task | null>;
  syncLinearIssue(issueId: string): Promise<Task | null>;
  importGithubIssue(number: number): Promise<Task | null>;
  importAllLinearIssues(): Promise<number | null>;
  syncAllLinearIssues(): Promise<number | null>;
  importAllGithubIssues(): Promise<number | null>;

  // Cloud sync of a project, for the Settings dialog's section and its dialog,
  // which show failures their own way: each rejects with the back end's text.
  loginCloud(serverUrl: string, email: string, password: string): Promise<CloudAuth>;
  registerCloud(serverUrl: string, email: string, password: string, name: string): Promise<CloudAuth>;
  listCloudProjects(serverUrl: string, token: string): Promise<CloudProject[]>;
  enableCloudSync(projectId: string, serverUrl: string, token: string, cloudProjectId: string | null): Promise<void>;
  forceSync(projectId: string): Promise<void>;
  disableCloudSync(projectId: string): Promise<void>;
}

export type AppState = AppFields & AppActions;

export function initialFields(saved: SavedView, readMap: ReadMap): AppFields {
  return {
    ...saved,
    projects: [],
    tasks: [],
    labels: [],
    cursorTaskId: null,
    statusPickerTaskId: null,
    priorityPickerTaskId: null,
    detailEvents: [],
    detailSubtasks: [],
    detailTask: null,
    detailParent: null,
    detailLoading: false,
    allSubtasks: [],
    expandedTaskIds: {},
    subtasksByParent: {},
    readMap,
    aiReviewing: {},
    reviewAvailable: {},
    taskUsage: {},
    planningOpen: false,
    planningSending: {},
    generatingTasks: {},
    askingQuestions: {},
    gitProgress: {},
    pendingApprovals: [],
    approvalDialogOpen: false,
    toolAssessments: {},
    loadingProjects: false,
    loadingTasks: false,
    error: null,
    taskToast: null,
    env: null,
    dialogs: {},
  };
}
