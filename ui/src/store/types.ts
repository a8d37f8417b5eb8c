// The records the page receives from the back end, in the JSON forms the commands
// answer with (camelCase keys, snake_case enumeration values).

export type TaskState =
  | 'backlog'
  | 'todo'
  | 'planning'
  | 'in_progress'
  | 'in_review'
  | 'changes_requested'
  | 'needs_attention'
  | 'done'
  | 'canceled';

export type Priority = 'none' | 'low' | 'medium' | 'high' | 'urgent';

export type Actor = { kind: 'user' } | { kind: 'agent'; id: string } | { kind: 'system' };

export interface CodeRef {
  repo: string;
  path: string;
  symbol: string | null;
  authoredSha: string | null;
  lineHint: number | null;
}

export interface Comment {
  id: string;
  body: string;
  author: Actor;
  createdAt: number;
  kind?: 'question' | 'answer';
}

export interface SessionInfo {
  sessionId: string;
  workspace: string;
  running: boolean;
  waitingForPermission: boolean;
}

export interface PlanningInfo {
  sessionId: string;
}

// One message of a task's planning conversation; at is in milliseconds.
export interface PlanningMessage {
  role: 'user' | 'assistant';
  text: string;
  at: number;
}

export interface CommitRecord {
  repo: string;
  sha: string;
  shortSha: string;
  message: string;
  author: string;
  files: string[];
  committedAt: number;
}

export interface MergeRecord {
  repo: string;
  sha: string;
  shortSha: string;
  fastForward: boolean;
}

export interface PullRequest {
  repo: string;
  url: string;
  number: number;
}

export interface ToolCallStats {
  autoAccepted: number;
  userAccepted: number;
  denied: number;
}

export interface Task {
  id: string;
  number: number;
  title: string;
  description: string;
  state: TaskState;
  priority: Priority;
  assignee: string | null;
  initiative: string | null;
  model: string | null;
  parentId: string | null;
  labels: string[];
  codeRefs: CodeRef[];
  comments: Comment[];
  session: SessionInfo | null;
  planning: PlanningInfo | null;
  attentionReason: string | null;
  mergeCommits: MergeRecord[];
  pullRequests: PullRequest[];
  commits: CommitRecord[];
  toolCallStats: ToolCallStats;
  childCount: number;
  numberPending: boolean;
  createdAt: number;
  updatedAt: number;
}

export interface Hlc {
  wall: number;
  counter: number;
}

export interface TaskEvent {
  id: string;
  taskId: string;
  seq: number;
  hlc: Hlc;
  replicaId: string;
  actor: Actor;
  timestamp: number;
  payload: { type: string; [key: string]: unknown };
}

export interface Project {
  id: string;
  name: string;
  key: string;
  repoPaths: string[];
  archived: boolean;
  isCloud: boolean;
}

export interface Label {
  id: string;
  name: string;
  color: string;
}

export interface EnvironmentCheck {
  claudeFound: boolean;
  claudePath: string | null;
  claudeVersion: string | null;
}

export interface ModelUsage {
  model: string;
  inputTokens: number;
  outputTokens: number;
  cacheCreationTokens: number;
  cacheReadTokens: number;
  costUsd: number;
}

export interface TaskUsage {
  inputTokens: number;
  outputTokens: number;
  cacheCreationTokens: number;
  cacheReadTokens: number;
  totalCostUsd: number;
  byModel: ModelUsage[];
}

export interface ApprovalRequest {
  projectId: string;
  taskId: string;
  requestId: string;
  toolName: string;
  toolInput: unknown;
  cwd: string;
  // The rule an "allow always" answer adds, as the back end names it ("Bash(rm:*)",
  // "FileEdit", a tool's name); null when the call has none.
  alwaysAllowRule: string | null;
}

export interface ToolCallAssessment {
  rating: number | null;
  summary: string;
}

export interface RebaseResult {
  ok: boolean;
  repos: { repo: string; status: 'rebased' | 'up_to_date' | 'conflict' | 'blocked'; detail: string }[];
  message: string;
}

export interface CodeTreeNode {
  name: string;
  path: string;
  isDir: boolean;
  taskCount: number;
  children: CodeTreeNode[];
}

export type SyncStatus =
  | { status: 'synced'; lastSyncedAt: number }
  | { status: 'syncing' }
  | { status: 'offline' }
  | { status: 'error'; message: string }
  | { status: 'disabled' };

export type SortBy = 'priority' | 'created' | 'updated';

export interface Filters {
  states: TaskState[];
  codeArea: string | null;
  initiative: string | null;
  labels: string[];
  sortBy: SortBy;
}

export type UiMode = 'list' | 'detail';
export type ViewMode = 'list' | 'board';

// A code reference with its check: stale when its repository or file is gone.
export interface ResolvedCodeRef extends CodeRef {
  stale: boolean;
}

export interface RepoFile {
  repo: string;
  path: string;
}

export interface Skill {
  name: string;
  description: string;
}

export interface TranscriptLine {
  uuid: string | null;
  role: string;
  text: string;
  timestamp: string | null;
}

// Which sandbox wrappers this machine can run. The two tools may be reported as
// flags or as paths; only whether each is there matters.
export interface SandboxAvailability {
  sandboxRuntime: boolean | string | null;
  container: boolean | string | null;
  defaultImage: string;
}

// The review of a task's branch in one repository: the changed files with their diffs.
export interface FileChange {
  path: string;
  // git's name-status letter: A, M, D, R…
  status: string;
  diff: string;
}

export interface RepoReview {
  repo: string;
  branch: string;
  base: string;
  hasChanges: boolean;
  files: FileChange[];
}

export interface Commit {
  sha: string;
  shortSha: string;
  subject: string;
  author: string;
  date: string;
  relativeDate: string;
}

export interface RepoCommits {
  repo: string;
  branch: string;
  base: string;
  commits: Commit[];
  hasUncommitted: boolean;
}

// Issues as the import dialogs read them.
export interface LinearIssue {
  id: string;
  identifier: string;
  title: string;
  description: string | null;
  project: { id?: string; name: string } | null;
  labels: { nodes: { id: string; name: string; color: string | null }[] } | null;
}

export interface GithubIssue {
  number: number;
  title: string;
  body: string | null;
  // color: six hexadecimal digits without "#", or empty.
  labels: { name: string; color: string }[];
}

// A sync server account's answer to a login or registration.
export interface CloudAuth {
  token: string;
  userId: string;
}

export interface CloudProject {
  id: string;
  name: string;
  key: string;
  nextNumber: number;
  createdAt: number;
  updatedAt: number;
}
