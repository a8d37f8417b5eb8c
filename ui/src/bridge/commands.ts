// The back end's commands: each one's argument object and reply type. Written by
// `make commands-ts` from the command table; do not edit by hand.
import type {
  CloudProject,
  CodeRef,
  CodeTreeNode,
  EnvironmentCheck,
  FileChange,
  Label,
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
  SyncStatus,
  Task,
  TaskEvent,
  TaskState,
  TaskSummary,
  TaskTextSearch,
  TaskUsage,
  ToolCallAssessment,
  TranscriptLine,
} from '../store/types';

export interface CommandArguments {
  create_task: { projectId: string; title: string; parentId?: string | null };
  list_tasks: { projectId: string };
  get_task: { projectId: string; taskId: string };
  list_subtasks: { projectId: string; parentId: string };
  list_all_subtasks: { projectId: string };
  list_task_summaries: { projectId: string };
  list_all_subtask_summaries: { projectId: string };
  get_task_summaries: { projectId: string; taskIds: string[] };
  search_task_texts: { projectId: string; query: string; taskIds: string[]; limit?: number | null };
  set_title: { projectId: string; taskId: string; title: string };
  set_description: { projectId: string; taskId: string; description: string };
  change_state: { projectId: string; taskId: string; newState: TaskState };
  set_priority: { projectId: string; taskId: string; priority: Priority };
  set_assignee: { projectId: string; taskId: string; assignee?: string | null };
  set_initiative: { projectId: string; taskId: string; initiative?: string | null };
  set_task_model: { projectId: string; taskId: string; model?: string | null };
  add_label: { projectId: string; taskId: string; label: string };
  remove_label: { projectId: string; taskId: string; label: string };
  add_comment: { projectId: string; taskId: string; body: string };
  add_code_ref: { projectId: string; taskId: string; codeRef: CodeRef };
  remove_code_ref: { projectId: string; taskId: string; repo: string; path: string; symbol?: string | null };
  list_labels: { projectId: string };
  create_label: { projectId: string; name: string; color: string };
  delete_label: { projectId: string; labelId: string };
  list_events: { projectId: string; taskId: string; after?: string | null; before?: string | null; limit?: number | null };
  task_usage: { projectId: string; taskId: string };
  rebuild_projections: { projectId: string };
  seed_demo_tasks: { projectId: string };
  resolve_code_refs: { projectId: string; taskId: string };
  code_tree: { projectId: string };
  planning_transcript: { projectId: string; taskId: string };
  transcript_slice: { projectId: string; sessionId: string; from?: string | null; to?: string | null };
  list_projects: Record<string, never>;
  create_project: { name: string; key: string; repoPaths: string[] };
  get_project: { projectId: string };
  add_project_repos: { projectId: string; repoPaths: string[] };
  remove_project_repo: { projectId: string; repoPath: string };
  archive_project: { projectId: string };
  unarchive_project: { projectId: string };
  list_directory: { path: string };
  list_repo_files: { projectId: string };
  set_anthropic_api_key: { apiKey: string };
  get_anthropic_api_key: Record<string, never>;
  set_agent_model: { projectId: string; model: string };
  get_agent_model: { projectId: string };
  set_auto_accept_threshold: { projectId: string; threshold?: number | null };
  get_auto_accept_threshold: { projectId: string };
  set_agent_image: { projectId: string; image: string };
  get_agent_image_setting: { projectId: string };
  set_github_repo: { projectId: string; repo: string };
  get_github_repo: { projectId: string };
  set_terminal_app: { projectId: string; app: string };
  get_terminal_app: { projectId: string };
  set_linear_api_key: { projectId: string; apiKey: string };
  get_linear_api_key: { projectId: string };
  set_sandbox_enabled: { projectId: string; enabled: boolean };
  get_sandbox_enabled: { projectId: string };
  get_sync_status: { projectId: string };
  check_environment: Record<string, never>;
  get_sandbox_availability: Record<string, never>;
  force_sync: { projectId: string };
  get_review: { projectId: string; taskId: string };
  list_commits: { projectId: string; taskId: string };
  commit_diff: { projectId: string; taskId: string; repo: string; sha: string };
  branch_has_commits: { projectId: string; taskId: string };
  add_review_comment: { projectId: string; taskId: string; body: string; file?: string | null; line?: number | null };
  request_changes: { projectId: string; taskId: string };
  merge_task: { projectId: string; taskId: string };
  rebase_task: { projectId: string; taskId: string };
  reconcile_project: { projectId: string };
  resolve_tool_approval: { requestId: string; decision: string; rule?: boolean | null; auto?: boolean | null };
  read_tool_approval_input: { requestId: string; offset: number; length: number };
  describe_tool_call: { toolName: string; toolInput: unknown; cwd: string };
  search_linear_issues: { projectId: string; query: string };
  import_linear_issue: { projectId: string; issueId: string };
  import_all_linear_issues: { projectId: string };
  sync_linear_issue: { projectId: string; issueId: string };
  sync_all_linear_issues: { projectId: string };
  search_github_issues: { projectId: string; query: string };
  import_github_issue: { projectId: string; number: number };
  import_all_github_issues: { projectId: string };
  create_github_pr: { projectId: string; taskId: string };
  start_task: { projectId: string; taskId: string; plan: boolean };
  resume_task: { projectId: string; taskId: string };
  continue_with_prompt: { projectId: string; taskId: string; prompt: string };
  stop_session: { projectId: string; taskId: string };
  session_exited: { projectId: string; taskId: string; reason: string };
  cancel_task: { projectId: string; taskId: string };
  session_input: { taskId: string; data: string };
  session_resize: { taskId: string; rows: number; cols: number };
  session_output: { taskId: string };
  planning_message: { projectId: string; taskId: string; message: string };
  popout_session: { projectId: string; taskId: string };
  open_in_terminal: { projectId: string; taskId: string };
  list_skills: { projectId: string };
  ask_question: { projectId: string; taskId: string; question: string };
  generate_tasks_from_comment: { projectId: string; taskId: string; comment: string };
  run_ai_review: { projectId: string; taskId: string };
  request_ai_fix: { projectId: string; taskId: string };
  rebase_with_ai: { projectId: string; taskId: string };
  register_cloud: { serverUrl: string; email: string; password: string; name?: string | null };
  login_cloud: { serverUrl: string; email: string; password: string };
  authenticate_cloud: { serverUrl: string; subject: string; email: string; name?: string | null };
  list_cloud_projects: { serverUrl: string; token: string };
  enable_cloud_sync: { projectId: string; serverUrl: string; token: string; cloudProjectId?: string | null };
  disable_cloud_sync: { projectId: string };
}

export interface CommandReplies {
  create_task: Task;
  list_tasks: Task[];
  get_task: Task;
  list_subtasks: Task[];
  list_all_subtasks: Task[];
  list_task_summaries: TaskSummary[];
  list_all_subtask_summaries: TaskSummary[];
  get_task_summaries: TaskSummary[];
  search_task_texts: TaskTextSearch;
  set_title: Task;
  set_description: Task;
  change_state: Task;
  set_priority: Task;
  set_assignee: Task;
  set_initiative: Task;
  set_task_model: Task;
  add_label: Task;
  remove_label: Task;
  add_comment: Task;
  add_code_ref: Task;
  remove_code_ref: Task;
  list_labels: Label[];
  create_label: Label;
  delete_label: null;
  list_events: TaskEvent[];
  task_usage: TaskUsage;
  rebuild_projections: null;
  seed_demo_tasks: number;
  resolve_code_refs: ResolvedCodeRef[];
  code_tree: CodeTreeNode[];
  planning_transcript: PlanningMessage[];
  transcript_slice: TranscriptLine[];
  list_projects: Project[];
  create_project: Project;
  get_project: Project;
  add_project_repos: Project;
  remove_project_repo: Project;
  archive_project: null;
  unarchive_project: null;
  list_directory: string[];
  list_repo_files: RepoFile[];
  set_anthropic_api_key: null;
  get_anthropic_api_key: string;
  set_agent_model: null;
  get_agent_model: string;
  set_auto_accept_threshold: null;
  get_auto_accept_threshold: number | null;
  set_agent_image: null;
  get_agent_image_setting: string;
  set_github_repo: null;
  get_github_repo: string;
  set_terminal_app: null;
  get_terminal_app: string;
  set_linear_api_key: null;
  get_linear_api_key: string;
  set_sandbox_enabled: null;
  get_sandbox_enabled: boolean;
  get_sync_status: SyncStatus;
  check_environment: EnvironmentCheck;
  get_sandbox_availability: SandboxAvailability;
  force_sync: null;
  get_review: RepoReview[];
  list_commits: RepoCommits[];
  commit_diff: FileChange[];
  branch_has_commits: boolean;
  add_review_comment: Task;
  request_changes: Task;
  merge_task: Task;
  rebase_task: RebaseResult;
  reconcile_project: number;
  resolve_tool_approval: boolean;
  read_tool_approval_input: string;
  describe_tool_call: ToolCallAssessment;
  search_linear_issues: unknown;
  import_linear_issue: Task;
  import_all_linear_issues: number;
  sync_linear_issue: Task;
  sync_all_linear_issues: number;
  search_github_issues: unknown;
  import_github_issue: Task;
  import_all_github_issues: number;
  create_github_pr: Task;
  start_task: Task;
  resume_task: Task;
  continue_with_prompt: Task;
  stop_session: Task;
  session_exited: null;
  cancel_task: Task;
  session_input: null;
  session_resize: null;
  session_output: string;
  planning_message: null;
  popout_session: null;
  open_in_terminal: null;
  list_skills: Skill[];
  ask_question: null;
  generate_tasks_from_comment: null;
  run_ai_review: null;
  request_ai_fix: Task;
  rebase_with_ai: Task;
  register_cloud: unknown;
  login_cloud: unknown;
  authenticate_cloud: unknown;
  list_cloud_projects: CloudProject[];
  enable_cloud_sync: null;
  disable_cloud_sync: null;
}

export type CommandName = keyof CommandArguments;
