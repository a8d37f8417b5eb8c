// The records the back end sends the page, as its commands answer them and its
// events carry them. Written by `make records-ts` from the back end's field
// descriptors; do not edit by hand.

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

export interface CodeRef {
  repo: string;
  path: string;
  symbol: string | null;
  authoredSha: string | null;
  lineHint: number | null;
}

export type Actor = { kind: 'user' } | { kind: 'agent'; id: string } | { kind: 'system' };

export type CommentKind = 'question' | 'answer';

export interface Comment {
  id: string;
  body: string;
  author: Actor;
  createdAt: number;
  kind?: CommentKind;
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

export interface CommitRecord {
  repo: string;
  sha: string;
  shortSha: string;
  message: string;
  author: string;
  files: string[];
  committedAt: number;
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

export interface TaskSummary {
  id: string;
  number: number;
  title: string;
  state: TaskState;
  priority: Priority;
  assignee: string | null;
  initiative: string | null;
  parentId: string | null;
  labels: string[];
  codeRefs: CodeRef[];
  session: SessionInfo | null;
  attentionReason: string | null;
  childCount: number;
  numberPending: boolean;
  createdAt: number;
  updatedAt: number;
}

export interface TaskTextMatch {
  taskId: string;
  field: string;
  text: string;
  cutBefore: boolean;
  cutAfter: boolean;
}

export interface TaskTextSearch {
  matches: TaskTextMatch[];
  checked: number;
  complete: boolean;
}

export interface Hlc {
  wall: number;
  counter: number;
}

export type ToolCallDecision = 'auto_accepted' | 'user_accepted' | 'denied';

export type EventPayload =
  | { type: 'task_created'; number: number; title: string; parentId: string | null }
  | { type: 'number_assigned'; number: number }
  | { type: 'title_changed'; title: string }
  | { type: 'description_changed'; description: string }
  | { type: 'state_changed'; state: TaskState; reason?: string }
  | { type: 'priority_changed'; priority: Priority }
  | { type: 'assignee_changed'; assignee: string | null }
  | { type: 'label_added'; label: string }
  | { type: 'label_removed'; label: string }
  | { type: 'initiative_changed'; initiative: string | null }
  | { type: 'model_changed'; model: string | null }
  | { type: 'comment_added'; commentId: string; body: string; kind?: CommentKind }
  | { type: 'code_ref_added'; codeRef: CodeRef }
  | { type: 'code_ref_removed'; repo: string; path: string; symbol: string | null }
  | { type: 'session_started'; sessionId: string; workspace: string; transcriptCursor?: string }
  | { type: 'session_stopped'; sessionId: string; reason: string; transcriptCursor?: string }
  | { type: 'session_paused'; sessionId: string; transcriptCursor?: string }
  | { type: 'session_resumed'; sessionId: string; transcriptCursor?: string }
  | { type: 'commit_recorded'; repo: string; sha: string; shortSha: string; message: string; author: string; files: string[]; committedAt: number }
  | { type: 'planning_session_started'; sessionId: string }
  | { type: 'review_comment_added'; commentId: string; body: string; file: string | null; line: number | null }
  | { type: 'pr_created'; repo: string; url: string; number: number }
  | { type: 'merged'; summary: string; commits: MergeRecord[] }
  | { type: 'rebased'; base: string; ai: boolean; repo?: string; oldHead?: string; newHead?: string }
  | { type: 'tool_call_resolved'; toolName: string; decision: ToolCallDecision };

export interface TaskEvent {
  id: string;
  taskId: string;
  seq: number;
  hlc: Hlc;
  replicaId: string;
  actor: Actor;
  timestamp: number;
  payload: EventPayload;
}

export interface Label {
  id: string;
  name: string;
  color: string;
}

export interface PlanningMessage {
  role: string;
  text: string;
  at: number;
}

export interface Project {
  id: string;
  name: string;
  key: string;
  repoPaths: string[];
  archived: boolean;
  isCloud: boolean;
}

export interface RepoFile {
  repo: string;
  path: string;
}

export interface TranscriptLine {
  uuid: string | null;
  role: string;
  text: string;
  timestamp: string | null;
}

export interface FileChange {
  path: string;
  status: string;
  diff: string;
}

export interface PutAsideShown {
  path: string;
  what: string;
  storedAt: string;
}

export interface RepoReview {
  repo: string;
  branch: string;
  base: string;
  hasChanges: boolean;
  files: FileChange[];
  putAside: PutAsideShown[];
  putAsideCount: number;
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

export interface CloudProject {
  id: string;
  name: string;
  key: string;
  nextNumber: number;
  createdAt: number;
  updatedAt: number;
}

export interface AuthCallbackResponse {
  token: string;
  userId: string;
}

export interface LinearUser {
  name: string;
}

export interface LinearComment {
  id: string;
  body: string;
  createdAt: string;
  user: LinearUser | null;
}

export interface LinearComments {
  nodes: LinearComment[];
}

export interface LinearLabel {
  id: string;
  name: string;
  color: string | null;
}

export interface LinearLabels {
  nodes: LinearLabel[];
}

export interface LinearProject {
  id: string;
  name: string;
}

export interface LinearState {
  name: string;
  type: string;
}

export interface LinearIssue {
  id: string;
  identifier: string;
  title: string;
  description: string | null;
  createdAt: string;
  updatedAt: string;
  comments: LinearComments;
  labels: LinearLabels;
  project: LinearProject | null;
  state: LinearState | null;
}

export interface GithubLabel {
  name: string;
  color: string;
}

export interface GithubAuthor {
  login: string;
}

export interface GithubComment {
  body: string;
  author: GithubAuthor | null;
}

export interface GithubIssue {
  number: number;
  title: string;
  body: string;
  url: string;
  state: string;
  labels: GithubLabel[];
  comments: GithubComment[];
}

export interface TaskUpdated {
  projectId: string;
  taskId: string;
}

export interface TasksUpdated {
  projectId: string;
  taskIds: string[];
}

export interface SessionOutput {
  taskId: string;
  data: string;
}

export interface SessionExit {
  taskId: string;
  reason: string;
}

export interface HeadlessRunDone {
  taskId: string;
  kind: string;
  success: boolean;
  error: string | null;
  exitCode: number | null;
}

export interface PermissionState {
  projectId: string;
  taskId: string;
  waiting: boolean;
}

export interface ShouldStop {
  projectId: string;
  taskId: string;
}

export interface ApprovalRequest {
  projectId: string;
  taskId: string;
  requestId: string;
  toolName: string;
  toolInput: unknown;
  cwd: string;
  alwaysAllowRule: string | null;
  wholeInputBytes: number | null;
}

export interface ApprovalResolved {
  projectId: string;
  taskId: string;
  requestId: string;
}

export interface PlanningOutput {
  taskId: string;
  data: string;
}

export interface PlanningDone {
  taskId: string;
  success: boolean;
  error: string | null;
  exitCode: number | null;
}

export interface GitProgressStep {
  taskId: string;
  phase: string;
  repo: string;
  message: string;
}

// Each event channel's payload.
export interface PageEvents {
  'task://updated': TaskUpdated;
  'tasks://updated': TasksUpdated;
  'session://output': SessionOutput;
  'session://exit': SessionExit;
  'session://headless-done': HeadlessRunDone;
  'session://permission-state': PermissionState;
  'session://should-stop': ShouldStop;
  'tool://approval-request': ApprovalRequest;
  'tool://approval-resolved': ApprovalResolved;
  'planning://output': PlanningOutput;
  'planning://done': PlanningDone;
  'git://progress': GitProgressStep;
}

export type PageEventName = keyof PageEvents;
