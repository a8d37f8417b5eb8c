// The shape of the one global store: the fields and actions of its slices (see
// slices/), which every view reads and runs instead of calling the back end itself.
import type { AgentActions, AgentFields } from './slices/agent_slice';
import type { ApprovalsActions, ApprovalsFields } from './slices/approvals_slice';
import type { CursorActions, CursorFields } from './slices/cursor_slice';
import type { DetailActions, DetailFields } from './slices/detail_slice';
import type { IntegrationsActions } from './slices/integrations_slice';
import type { ProjectsActions, ProjectsFields } from './slices/projects_slice';
import type { ReviewActions, ReviewFields } from './slices/review_slice';
import type { SettingsActions } from './slices/settings_slice';
import type { TasksActions, TasksFields } from './slices/tasks_slice';
import type { ViewActions, ViewFields } from './slices/view_slice';

export type { DialogName } from './slices/view_slice';
export type { TaskToast } from './slices/tasks_slice';

// Per task id, a flag that is set (busy marks, expanded rows).
export type TaskMarks = Record<string, true>;

// What a change may have moved beyond the task's own record, events and sub-tasks
// (which a reload always reads): the task branch (a commit, a merge, a removed
// worktree, the end of a session) and the token usage (a session that ran or ended).
export interface ChangeReach {
  branch?: boolean;
  usage?: boolean;
}

// The end of an agent session: its work may be on the branch, and its usage is final.
export const SESSION_END: ChangeReach = { branch: true, usage: true };

export type AppFields = ProjectsFields &
  TasksFields &
  DetailFields &
  CursorFields &
  ReviewFields &
  AgentFields &
  ApprovalsFields &
  ViewFields;

export type AppActions = ProjectsActions &
  TasksActions &
  DetailActions &
  CursorActions &
  ReviewActions &
  AgentActions &
  ApprovalsActions &
  IntegrationsActions &
  SettingsActions &
  ViewActions;

export type AppState = AppFields & AppActions;
