// The records the page receives from the back end, in the JSON forms the commands
// answer with (camelCase keys, snake_case enumeration values), and the page's own
// types. The records are generated from the back end's field descriptors
// (bridge/records.ts), but for the few below whose writers have no descriptor.
export type * from '../bridge/records';
import type { AuthCallbackResponse, CodeRef, TaskEvent as TaskEventRecord, TaskState } from '../bridge/records';

// A history event as the timeline reads it: by its payload's tag, every other field
// looked at with care, so that a kind this page does not know is shown plainly.
export type TaskEvent = Omit<TaskEventRecord, 'payload'> & { payload: { type: string; [key: string]: unknown } };

// Written by hand down to the AI's assessment: the agent and AI layers write these
// through nlohmann value trees of their own, not through field descriptors.
export interface EnvironmentCheck {
  claudeFound: boolean;
  claudePath: string | null;
  claudeVersion: string | null;
}

export interface Skill {
  name: string;
  description: string;
}

// Which sandbox wrappers this machine can run. The two tools may be reported as
// flags or as paths; only whether each is there matters.
export interface SandboxAvailability {
  sandboxRuntime: boolean | string | null;
  container: boolean | string | null;
  defaultImage: string;
}

export interface ToolCallAssessment {
  rating: number | null;
  summary: string;
}

// Written by hand: the usage writer flattens each record's token counts into it.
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

// Written by hand: a repository's status comes from a name function of the git
// layer, not from a table of wire names the generator could read.
export interface RebaseResult {
  ok: boolean;
  repos: { repo: string; status: 'rebased' | 'up_to_date' | 'conflict' | 'blocked'; detail: string }[];
  message: string;
}

// Written by hand, as the code references' writer writes them: a resolved reference
// is a CodeRef's members with "stale" (its repository or file is gone) after them in
// one flat object, and a node's task count is an unsigned 64-bit number, neither of
// which a field descriptor can say yet.
export interface ResolvedCodeRef extends CodeRef {
  stale: boolean;
}

export interface CodeTreeNode {
  name: string;
  path: string;
  isDir: boolean;
  taskCount: number;
  children: CodeTreeNode[];
}

// Written by hand: which members stand beside "status" depends on it.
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

// A sync server account's answer to a login or registration.
export type CloudAuth = AuthCallbackResponse;

