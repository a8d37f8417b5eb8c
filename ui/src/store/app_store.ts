// The one global store of the page. Every back-end call goes through an action
// here; a failed call shows its text in the error banner (the guarded call) and
// the action goes on without a result. Answers that arrive after the project or
// the selection changed, or after a newer load of the same kind, are dropped.
import { useStore } from 'zustand';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { invoke, type CommandArgs } from '../bridge';
import { errorText } from '../bridge/transport';
import { cursorTarget, moveAcrossColumns, moveInBoard, moveInList, neighbourState } from './cursor';
import { taskKey } from './format';
import { LatestOnly } from './latest';
import { inNextTask } from './next_task';
import {
  isReadSeeded,
  loadReadMap,
  loadSavedView,
  markReadSeeded,
  savedViewText,
  storeReadMap,
  storeReadMapSoon,
  storeSavedViewText,
} from './persist';
import { isMarkedRead, markRead, seedReadMap } from './read_state';
import { findLoadedTask, selectBoardSet, selectCursorTasks, selectVisibleRows } from './selectors';
import { SETTING_COMMANDS, isSettingValue, settingArgs } from './settings';
import {
  initialFields,
  type AppActions,
  type AppFields,
  type AppState,
  SESSION_END,
  type ChangeReach,
  type DialogName,
  type TaskMarks,
} from './state';
import { sameBranchRecords, withTaskInPlace } from './task_copies';
import { isStartable } from './task_meta';
import type {
  ApprovalRequest,
  CloudAuth,
  CloudProject,
  CodeTreeNode,
  FileChange,
  GithubIssue,
  Label,
  LinearIssue,
  PlanningMessage,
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
  TaskUsage,
  ToolCallAssessment,
  TranscriptLine,
} from './types';

type Setter = StoreApi<AppState>['setState'];
type Getter = StoreApi<AppState>['getState'];

// Map fields are replaced by changed copies, never changed in place, so that every
// view subscribed to one notices.
function withEntry<V>(map: Record<string, V>, key: string, value: V): Record<string, V> {
  return { ...map, [key]: value };
}

function withoutEntry<V>(map: Record<string, V>, key: string): Record<string, V> {
  if (!(key in map)) return map;
  const next = { ...map };
  delete next[key];
  return next;
}

const asList = <T>(value: T[] | undefined): T[] => (Array.isArray(value) ? value : []);

type MarkField = 'aiReviewing' | 'planningSending' | 'generatingTasks' | 'askingQuestions';

// projectOfTask: the project of every task the page has seen, so that the end of a
// session can be reported against the task's own project when another one is open.
function createActions(set: Setter, get: Getter, projectOfTask: Map<string, string>): AppActions {
  const latest = new LatestOnly();
  const usageInFlight = new Set<string>();
  let newestTaskLoad: Promise<void> = Promise.resolve();
  // The task whose whole detail the newest detail read is reading, until it ends.
  let detailReading: string | null = null;

  // The guarded call: the command's result, or undefined after its failure's text
  // went to the error banner. (A command that answers nothing resolves to null.)
  async function call<T>(cmd: string, args: CommandArgs = {}): Promise<T | undefined> {
    try {
      return await invoke<T>(cmd, args);
    } catch (failure) {
      set({ error: errorText(failure) });
      return undefined;
    }
  }

  // A call whose failure the caller shows its own way: undefined, and no banner.
  async function quietCall<T>(cmd: string, args: CommandArgs): Promise<T | undefined> {
    try {
      return await invoke<T>(cmd, args);
    } catch {
      return undefined;
    }
  }

  // A call for the open project, with its id among the arguments; undefined
  // without an open project.
  function projectCall<T>(cmd: string, args: CommandArgs = {}): Promise<T | undefined> {
    const projectId = get().currentProjectId;
    if (!projectId) return Promise.resolve(undefined);
    return call<T>(cmd, { projectId, ...args });
  }

  // A read for the open project whose failure the caller handles: it rejects
  // with the back end's text, or at once without an open project.
  function projectRead<T>(cmd: string, args: CommandArgs): Promise<T> {
    const projectId = get().currentProjectId;
    if (!projectId) return Promise.reject('no project is open');
    return invoke<T>(cmd, { projectId, ...args });
  }

  function remember(projectId: string, tasks: readonly Task[]): void {
    for (const task of tasks) projectOfTask.set(task.id, projectId);
  }

  // Marks a task of the open project read and stores the map soon; answers whether
  // the mark changed. The map is changed in place (see markRead), so the caller's
  // own store change, made at once, is what tells the views.
  function markSeen(task: Task): boolean {
    const { readMap, currentProjectId } = get();
    if (!currentProjectId || isMarkedRead(readMap, task)) return false;
    storeReadMapSoon(currentProjectId, markRead(readMap, task));
    return true;
  }

  // Marks a task read with a store change of its own.
  function noteRead(task: Task): void {
    if (markSeen(task)) set({ readMap: get().readMap });
  }

  // The state a project starts from when it is opened or restored.
  function enterProject(projectId: string): Partial<AppFields> {
    return { currentProjectId: projectId, tasks: [], labels: [], readMap: loadReadMap(projectId) };
  }

  async function loadProjectContents(projectId: string): Promise<void> {
    await call('reconcile_project', { projectId });
    await actions.loadTasks();
    await actions.loadLabels();
  }

  async function loadTasksOnce(): Promise<void> {
    const projectId = get().currentProjectId;
    if (!projectId) return;
    const ticket = latest.take('tasks');
    set({ loadingTasks: true });
    const [listed, listedSubtasks] = await Promise.all([
      call<Task[]>('list_tasks', { projectId }),
      call<Task[]>('list_all_subtasks', { projectId }),
    ]);
    if (!latest.isNewest('tasks', ticket)) {
      // A newer load is under way; callers that wait for this one wait for that.
      await newestTaskLoad;
      return;
    }
    const state = get();
    if (state.currentProjectId !== projectId) {
      set({ loadingTasks: false });
      return;
    }
    const tasks = asList(listed);
    const allSubtasks = asList(listedSubtasks);
    remember(projectId, tasks);
    remember(projectId, allSubtasks);

    const groups = new Map<string, Task[]>();
    for (const sub of allSubtasks) {
      if (sub.parentId === null) continue;
      const group = groups.get(sub.parentId) ?? [];
      group.push(sub);
      groups.set(sub.parentId, group);
    }
    const subtasksByParent = { ...state.subtasksByParent };
    for (const id of Object.keys(state.expandedTaskIds)) subtasksByParent[id] = groups.get(id) ?? [];

    const seeded = isReadSeeded(projectId);
    const readMap = seedReadMap(state.readMap, [...tasks, ...allSubtasks], seeded);
    if (readMap !== state.readMap) storeReadMap(projectId, readMap);
    // Only a load that read the list seeds the project: after a failed first read,
    // the tasks that were already there must not all turn up as unread.
    if (!seeded && listed !== undefined) markReadSeeded(projectId);

    set({ tasks, allSubtasks, subtasksByParent, readMap, loadingTasks: false });
  }

  // Runs one task edit. Its answer is the task as the edit left it: it replaces
  // every copy the page holds (a card moved on the board stays where it was put)
  // and counts as read. Of the detail only what the edit added is read again, its
  // event, and the branch when the edit can have moved it.
  async function applyTaskEdit(taskId: string, cmd: string, args: CommandArgs = {}, reach: ChangeReach = {}): Promise<Task | null> {
    const projectId = get().currentProjectId;
    const task = await projectCall<Task>(cmd, { taskId, ...args });
    if (!task) return null;
    // The answer belongs to a project that is no longer open: nothing here to update.
    if (get().currentProjectId !== projectId) return task;
    markSeen(task);
    set((state) => withTaskInPlace(state, task));
    if (get().selectedTaskId !== task.id) return task;
    // A whole read of the detail under way may answer with the task as it was
    // before: it is read again whole, and the older answer dropped.
    const readAgainWhole = detailReading === task.id;
    inNextTask(() => {
      if (readAgainWhole) {
        void actions.loadDetail(task.id, reach);
        return;
      }
      void loadDetailEvents(task.id);
      if (reach.branch) void actions.refreshReviewAvailable(task.id);
    });
    return task;
  }

  // The selected task's events alone; a newer read of them, alone or with the
  // whole detail, wins.
  async function loadDetailEvents(taskId: string): Promise<void> {
    const projectId = get().currentProjectId;
    if (!projectId) return;
    const ticket = latest.take('events');
    const events = await call<AppFields['detailEvents']>('list_events', { projectId, taskId });
    if (events === undefined || get().selectedTaskId !== taskId || !latest.isNewest('events', ticket)) return;
    set({ detailEvents: asList(events) });
  }

  // The whole detail of the selected task: its events, sub-tasks, record and parent,
  // and the branch when it is opened or may have moved.
  async function readDetail(projectId: string, taskId: string, ticket: number, reach: ChangeReach): Promise<void> {
    const eventsTicket = latest.take('events');
    const outdated = () => get().selectedTaskId !== taskId || !latest.isNewest('detail', ticket);
    // The copy shown so far: none when the task has just been opened.
    const shown = get().detailTask?.id === taskId ? get().detailTask : null;
    const ids = { projectId, taskId };
    const [events, subtasks, task] = await Promise.all([
      call<AppFields['detailEvents']>('list_events', ids),
      call<Task[]>('list_subtasks', { projectId, parentId: taskId }),
      call<Task>('get_task', ids),
    ]);
    if (outdated()) return;
    let parent: Task | null = null;
    if (task?.parentId) {
      // The task lists hold every task of the project; only a parent missing from them is read.
      parent = findLoadedTask(get(), task.parentId);
      if (!parent) {
        parent = (await call<Task>('get_task', { projectId, taskId: task.parentId })) ?? null;
        if (outdated()) return;
      }
    }
    if (task) {
      remember(projectId, [task]);
      markSeen(task);
    }
    set({
      // Events read after these (by an edit meanwhile) are newer: they stay.
      ...(latest.isNewest('events', eventsTicket) ? { detailEvents: asList(events) } : {}),
      detailSubtasks: asList(subtasks),
      detailTask: task ?? null,
      detailParent: parent,
      detailLoading: false,
    });
    if (reach.branch || shown === null || (task && !sameBranchRecords(shown, task))) void actions.refreshReviewAvailable(taskId);
  }

  // A long agent job: the task's busy mark stays until the matching event clears it,
  // or goes at once when the call fails.
  async function runMarkedJob(field: MarkField, taskId: string, cmd: string, args: CommandArgs): Promise<boolean> {
    if (!get().currentProjectId) return false;
    setMark(field, taskId, true);
    const answered = (await projectCall(cmd, { taskId, ...args })) !== undefined;
    if (!answered) setMark(field, taskId, false);
    return answered;
  }

  function setMark(field: MarkField, taskId: string, on: boolean): void {
    set((state) => {
      const marks: TaskMarks = state[field];
      return { [field]: on ? withEntry<true>(marks, taskId, true) : withoutEntry(marks, taskId) } as Pick<AppFields, MarkField>;
    });
  }
  const clearMark = (field: MarkField, taskId: string) => setMark(field, taskId, false);

  // A call for the open project that reloads the tasks when it brought something back.
  async function reloadingCall<T>(cmd: string, args: CommandArgs = {}): Promise<T | null> {
    const answer = await projectCall<T>(cmd, args);
    if (answer === undefined || answer === null) return null;
    await actions.loadTasks();
    return answer;
  }

  function updateFilters(change: Partial<AppFields['filters']>, clearCursor = true): void {
    set((state) => ({ filters: { ...state.filters, ...change }, ...(clearCursor ? { cursorTaskId: null } : {}) }));
  }

  const toggled = <T>(list: T[], value: T) => (list.includes(value) ? list.filter((v) => v !== value) : [...list, value]);

  function pickerTarget(): Task | null {
    const state = get();
    return cursorTarget(selectCursorTasks(state), state.cursorTaskId);
  }

  function replaceProject(project: Project): void {
    set((state) => ({ projects: state.projects.map((entry) => (entry.id === project.id ? project : entry)) }));
  }

  const actions: AppActions = {
    async loadProjects() {
      const ticket = latest.take('projects');
      set({ loadingProjects: true });
      const projects = await call<Project[]>('list_projects');
      if (!latest.isNewest('projects', ticket)) return;
      set({ projects: asList(projects), loadingProjects: false });
    },

    async checkEnvironment() {
      const env = await call<AppFields['env']>('check_environment');
      if (env) set({ env });
    },

    async createProject(name, key, repoPaths) {
      const project = await call<Project>('create_project', { name, key, repoPaths });
      if (!project) return null;
      set((state) => ({ projects: [...state.projects, project] }));
      await actions.openProject(project.id);
      return project;
    },

    async openProject(projectId) {
      set((state) => ({
        ...enterProject(projectId),
        selectedTaskId: null,
        cursorTaskId: null,
        allSubtasks: [],
        expandedTaskIds: {},
        subtasksByParent: {},
        detailEvents: [],
        detailSubtasks: [],
        detailTask: null,
        detailParent: null,
        uiMode: 'list',
        filters: { ...state.filters, initiative: null, codeArea: null, labels: [] },
      }));
      await loadProjectContents(projectId);
    },

    async restoreProject(projectId) {
      const state = get();
      if (state.currentProjectId === projectId && state.tasks.length > 0) return;
      set(enterProject(projectId));
      await loadProjectContents(projectId);
    },

    async archiveProject(projectId) {
      await call('archive_project', { projectId });
      if (get().currentProjectId === projectId) set({ currentProjectId: null, tasks: [], selectedTaskId: null });
      await actions.loadProjects();
    },

    async unarchiveProject(projectId) {
      await call('unarchive_project', { projectId });
      await actions.loadProjects();
    },

    async addProjectRepos(projectId, repoPaths) {
      const project = await call<Project>('add_project_repos', { projectId, repoPaths });
      if (!project) return null;
      replaceProject(project);
      return project;
    },

    async removeProjectRepo(projectId, repoPath) {
      const project = await call<Project>('remove_project_repo', { projectId, repoPath });
      if (project) replaceProject(project);
    },

    async listDirectory(path) {
      return asList(await quietCall<string[]>('list_directory', { path }));
    },

    fetchCodeTree: async (projectId) => (await quietCall<CodeTreeNode[]>('code_tree', { projectId })) ?? null,
    fetchSyncStatus: async (projectId) => (await quietCall<SyncStatus>('get_sync_status', { projectId })) ?? null,

    loadTasks() {
      const run = loadTasksOnce();
      newestTaskLoad = run;
      return run;
    },

    async loadLabels() {
      const projectId = get().currentProjectId;
      if (!projectId) return;
      const ticket = latest.take('labels');
      const labels = await call<Label[]>('list_labels', { projectId });
      if (latest.isNewest('labels', ticket) && get().currentProjectId === projectId) set({ labels: asList(labels) });
    },

    async createLabel(name, color) {
      const label = await projectCall<Label>('create_label', { name, color });
      if (!label) return null;
      await actions.loadLabels();
      return label;
    },

    async deleteLabel(labelId) {
      if ((await projectCall('delete_label', { labelId })) !== undefined) await actions.loadLabels();
    },

    async createTask(title, parentId = null) {
      const projectId = get().currentProjectId;
      if (!projectId) return null;
      const task = await call<Task>('create_task', { projectId, title, parentId });
      if (!task) return null;
      remember(projectId, [task]);
      await actions.loadTasks();
      noteRead(task);
      if (parentId !== null && get().selectedTaskId === parentId) await actions.loadDetail(parentId);
      const projectKey = get().projects.find((project) => project.id === projectId)?.key ?? '';
      set({ taskToast: { taskId: task.id, identifier: taskKey(projectKey, task), title: task.title } });
      return task;
    },

    selectTask(taskId) {
      set({
        selectedTaskId: taskId,
        uiMode: taskId === null ? 'list' : 'detail',
        detailEvents: [],
        detailSubtasks: [],
        detailTask: null,
        detailParent: null,
        detailLoading: taskId !== null,
        planningOpen: false,
      });
      if (taskId !== null) void actions.loadDetail(taskId);
    },

    async loadDetail(taskId, reach = {}) {
      const projectId = get().currentProjectId;
      if (!projectId) {
        set({ detailLoading: false });
        return;
      }
      const ticket = latest.take('detail');
      detailReading = taskId;
      try {
        await readDetail(projectId, taskId, ticket, reach);
      } finally {
        if (latest.isNewest('detail', ticket)) detailReading = null;
      }
    },

    // Reloads after a change made elsewhere; resolves when the task list has been reloaded.
    refreshTask(taskId, reach = {}) {
      const reload = actions.loadTasks();
      if (reach.usage) actions.invalidateTaskUsage(taskId);
      if (get().selectedTaskId === taskId) {
        void actions.loadDetail(taskId, reach);
        if (reach.usage) void actions.fetchTaskUsage(taskId, true);
      }
      return reload;
    },

    async refreshReviewAvailable(taskId) {
      const available = await projectCall<boolean>('branch_has_commits', { taskId });
      if (typeof available === 'boolean') {
        set((state) => ({ reviewAvailable: withEntry(state.reviewAvailable, taskId, available) }));
      }
    },

    async fetchTaskUsage(taskId, force = false) {
      if (!get().currentProjectId) return;
      if ((!force && get().taskUsage[taskId]) || usageInFlight.has(taskId)) return;
      usageInFlight.add(taskId);
      try {
        const usage = await projectCall<TaskUsage>('task_usage', { taskId });
        if (usage) set((state) => ({ taskUsage: withEntry(state.taskUsage, taskId, usage) }));
      } finally {
        usageInFlight.delete(taskId);
      }
    },

    invalidateTaskUsage(taskId) {
      set((state) => ({ taskUsage: withoutEntry(state.taskUsage, taskId) }));
    },

    async rebuildProjections() {
      if (!get().currentProjectId) return;
      await projectCall('rebuild_projections');
      await actions.loadTasks();
      const selected = get().selectedTaskId;
      if (selected !== null) await actions.loadDetail(selected);
    },

    async seedDemoTasks() {
      if (!get().currentProjectId) return;
      await projectCall('seed_demo_tasks');
      await actions.loadTasks();
    },

    async resolveCodeRefs(taskId) {
      const projectId = get().currentProjectId;
      if (!projectId) return null;
      return (await quietCall<ResolvedCodeRef[]>('resolve_code_refs', { projectId, taskId })) ?? null;
    },

    async listRepoFiles() {
      const projectId = get().currentProjectId;
      return projectId ? asList(await quietCall<RepoFile[]>('list_repo_files', { projectId })) : [];
    },

    async listSkills() {
      const projectId = get().currentProjectId;
      return projectId ? asList(await quietCall<Skill[]>('list_skills', { projectId })) : [];
    },

    async transcriptSlice(sessionId, from, to) {
      const projectId = get().currentProjectId;
      if (!projectId) return null;
      const lines = await quietCall<TranscriptLine[]>('transcript_slice', { projectId, sessionId, from, to });
      return lines === undefined ? null : asList(lines);
    },

    async planningTranscript(taskId) {
      const projectId = get().currentProjectId;
      if (!projectId) return null;
      const messages = await quietCall<PlanningMessage[]>('planning_transcript', { projectId, taskId });
      return messages === undefined ? null : asList(messages);
    },

    async sessionOutput(taskId) {
      const output = await quietCall<string | null>('session_output', { taskId });
      return typeof output === 'string' ? output : null;
    },

    async sessionInput(taskId, data) {
      await quietCall('session_input', { taskId, data });
    },

    async sessionResize(taskId, rows, cols) {
      await quietCall('session_resize', { taskId, rows, cols });
    },

    async reportSessionExit(projectId, taskId, reason) {
      await quietCall('session_exited', { projectId, taskId, reason });
      // The detail shows the listed copy of a top-level task, so the list reloads too.
      await actions.refreshTask(taskId, SESSION_END);
    },

    getReview: async (taskId) => asList(await projectRead<RepoReview[]>('get_review', { taskId })),
    listCommits: async (taskId) => asList(await projectRead<RepoCommits[]>('list_commits', { taskId })),
    commitDiff: async (taskId, repo, sha) => asList(await projectRead<FileChange[]>('commit_diff', { taskId, repo, sha })),

    async readSetting(name, projectId) {
      const value = await quietCall(SETTING_COMMANDS[name].get, settingArgs(name, projectId));
      return isSettingValue(name, value) ? value : undefined;
    },

    async saveSetting(name, projectId, value) {
      const { set: cmd, valueKey } = SETTING_COMMANDS[name];
      return (await call(cmd, { ...settingArgs(name, projectId), [valueKey]: value })) !== undefined;
    },

    getSandboxAvailability: async () => (await quietCall<SandboxAvailability>('get_sandbox_availability', {})) ?? null,

    toggleExpand(taskId) {
      return actions.setExpanded(taskId, !get().expandedTaskIds[taskId]);
    },

    async setExpanded(taskId, open) {
      if (!open) {
        set((state) => ({ expandedTaskIds: withoutEntry(state.expandedTaskIds, taskId) }));
        return;
      }
      const projectId = get().currentProjectId;
      if (!projectId) return;
      const ticket = latest.take(`subtasks:${taskId}`);
      const subtasks = asList(await call<Task[]>('list_subtasks', { projectId, parentId: taskId }));
      if (!latest.isNewest(`subtasks:${taskId}`, ticket) || get().currentProjectId !== projectId) return;
      remember(projectId, subtasks);
      set((state) => ({
        expandedTaskIds: withEntry<true>(state.expandedTaskIds, taskId, true),
        subtasksByParent: withEntry(state.subtasksByParent, taskId, subtasks),
      }));
      void actions.refreshReviewAvailable(taskId);
    },

    setCursor(taskId) {
      set({ cursorTaskId: taskId });
    },

    moveCursor(delta) {
      const state = get();
      const next =
        state.viewMode === 'board'
          ? moveInBoard(selectBoardSet(state), state.cursorTaskId, delta)
          : moveInList(selectVisibleRows(state), state.cursorTaskId, delta);
      if (next !== state.cursorTaskId) set({ cursorTaskId: next });
    },

    moveCursorColumn(delta) {
      const state = get();
      const next = moveAcrossColumns(selectBoardSet(state), state.cursorTaskId, delta);
      if (next !== state.cursorTaskId) set({ cursorTaskId: next });
    },

    async moveTaskColumn(delta) {
      const state = get();
      const next = neighbourState(selectBoardSet(state), state.cursorTaskId, delta);
      if (next !== null && state.cursorTaskId !== null) await actions.changeState(state.cursorTaskId, next);
    },

    openCursor() {
      const target = pickerTarget();
      if (target) actions.selectTask(target.id);
    },

    async startCursorTask() {
      const target = pickerTarget();
      if (!target) return;
      set({ cursorTaskId: target.id });
      if (isStartable(target.state)) await actions.startTask(target.id, false);
    },

    openStatusPicker() {
      const target = pickerTarget();
      if (target) set({ cursorTaskId: target.id, statusPickerTaskId: target.id });
    },

    closeStatusPicker() {
      set({ statusPickerTaskId: null });
    },

    openPriorityPicker() {
      const target = pickerTarget();
      if (target) set({ cursorTaskId: target.id, priorityPickerTaskId: target.id });
    },

    closePriorityPicker() {
      set({ priorityPickerTaskId: null });
    },

    changeState: (taskId, state) => applyTaskEdit(taskId, 'change_state', { newState: state }),
    startTask: (taskId, plan = false) => applyTaskEdit(taskId, 'start_task', { plan }),
    resumeTask: (taskId) => applyTaskEdit(taskId, 'resume_task'),
    continueWithPrompt: (taskId, prompt) => applyTaskEdit(taskId, 'continue_with_prompt', { prompt }),
    stopSession: (taskId) => applyTaskEdit(taskId, 'stop_session'),
    requestChanges: (taskId) => applyTaskEdit(taskId, 'request_changes'),
    mergeTask: (taskId) => applyTaskEdit(taskId, 'merge_task', {}, { branch: true }),
    rebaseWithAi: (taskId) => applyTaskEdit(taskId, 'rebase_with_ai'),
    // Canceling removes the task's worktree with whatever it held.
    cancelTask: (taskId) => applyTaskEdit(taskId, 'cancel_task', {}, { branch: true }),
    requestAiFix: (taskId) => applyTaskEdit(taskId, 'request_ai_fix'),
    addReviewComment: (taskId, body, file = null, line = null) =>
      applyTaskEdit(taskId, 'add_review_comment', { body, file, line }),
    setTitle: (taskId, title) => applyTaskEdit(taskId, 'set_title', { title }),
    setDescription: (taskId, description) => applyTaskEdit(taskId, 'set_description', { description }),
    setPriority: (taskId, priority) => applyTaskEdit(taskId, 'set_priority', { priority }),
    setAssignee: (taskId, assignee) => applyTaskEdit(taskId, 'set_assignee', { assignee }),
    addLabel: (taskId, labelName) => applyTaskEdit(taskId, 'add_label', { label: labelName }),
    removeLabel: (taskId, labelName) => applyTaskEdit(taskId, 'remove_label', { label: labelName }),
    addComment: (taskId, body) => applyTaskEdit(taskId, 'add_comment', { body }),
    addCodeRef: (taskId, repo, path) =>
      applyTaskEdit(taskId, 'add_code_ref', {
        codeRef: { repo, path, symbol: null, authoredSha: null, lineHint: null },
      }),
    removeCodeRef: (taskId, repo, path, symbol) => applyTaskEdit(taskId, 'remove_code_ref', { repo, path, symbol }),
    setInitiative: (taskId, initiative) => applyTaskEdit(taskId, 'set_initiative', { initiative }),
    setTaskModel: (taskId, model) => applyTaskEdit(taskId, 'set_task_model', { model }),
    createGithubPr: (taskId) => applyTaskEdit(taskId, 'create_github_pr'),

    async rebaseTask(taskId) {
      const result = await projectCall<RebaseResult>('rebase_task', { taskId });
      if (result === undefined || result === null) return null;
      await actions.loadTasks();
      if (get().selectedTaskId === taskId) await actions.loadDetail(taskId, { branch: true });
      return result;
    },

    async openInTerminal(taskId) {
      await projectCall('open_in_terminal', { taskId });
    },

    async popoutSession(taskId) {
      await projectCall('popout_session', { taskId });
    },

    async runAiReview(taskId) {
      await runMarkedJob('aiReviewing', taskId, 'run_ai_review', {});
    },
    clearAiReviewing: (taskId) => clearMark('aiReviewing', taskId),

    async sendPlanningMessage(taskId, message) {
      await runMarkedJob('planningSending', taskId, 'planning_message', { message });
    },
    clearPlanningSending: (taskId) => clearMark('planningSending', taskId),
    closePlanning: () => set({ planningOpen: false }),
    togglePlanning: () => set((state) => ({ planningOpen: !state.planningOpen })),

    setGitProgress(taskId, message) {
      const current = get().gitProgress;
      if (message === '') set({ gitProgress: withoutEntry(current, taskId) });
      else if (current[taskId] !== message) set({ gitProgress: withEntry(current, taskId, message) });
    },

    async generateTasksFromComment(taskId, comment) {
      await runMarkedJob('generatingTasks', taskId, 'generate_tasks_from_comment', { comment });
    },
    clearGeneratingTasks: (taskId) => clearMark('generatingTasks', taskId),

    async askQuestion(taskId, question) {
      const asked = await runMarkedJob('askingQuestions', taskId, 'ask_question', { question });
      if (asked && get().selectedTaskId === taskId) await actions.loadDetail(taskId);
    },
    clearAskingQuestions: (taskId) => clearMark('askingQuestions', taskId),

    async addPendingApproval(request) {
      if (get().pendingApprovals.some((queued) => queued.requestId === request.requestId)) return;
      set((state) => ({ pendingApprovals: [...state.pendingApprovals, request] }));
      await actions.maybeAutoAccept(request);
    },

    removePendingApproval(requestId) {
      set((state) => ({
        pendingApprovals: state.pendingApprovals.filter((queued) => queued.requestId !== requestId),
        toolAssessments: withoutEntry(state.toolAssessments, requestId),
      }));
    },

    async resolveApproval(requestId, decision, rule = false, auto = false) {
      actions.removePendingApproval(requestId);
      await call('resolve_tool_approval', { requestId, decision, rule, auto });
    },

    async assessToolCall(request: ApprovalRequest): Promise<ToolCallAssessment> {
      const stored = get().toolAssessments[request.requestId];
      if (stored) return stored;
      const assessment = await invoke<ToolCallAssessment>('describe_tool_call', {
        toolName: request.toolName,
        toolInput: request.toolInput,
        cwd: request.cwd,
      });
      if (isQueued(request.requestId)) {
        set((state) => ({ toolAssessments: withEntry(state.toolAssessments, request.requestId, assessment) }));
      }
      return assessment;
    },

    // Allows a request without the user when the project's threshold is on and the
    // AI rating reaches it; any failure quietly leaves the request for the user.
    async maybeAutoAccept(request) {
      if (request.projectId !== get().currentProjectId) return;
      const threshold = await quietCall<number | null>('get_auto_accept_threshold', { projectId: request.projectId });
      if (threshold === null || threshold === undefined) return;
      let assessment: ToolCallAssessment;
      try {
        assessment = await actions.assessToolCall(request);
      } catch {
        return;
      }
      if (assessment.rating === null || assessment.rating < threshold) return;
      if (isQueued(request.requestId)) await actions.resolveApproval(request.requestId, 'allow', false, true);
    },

    openApprovalDialog: () => set({ approvalDialogOpen: true }),
    closeApprovalDialog: () => set({ approvalDialogOpen: false }),

    toggleFilterState: (state) => updateFilters({ states: toggled(get().filters.states, state) }),
    clearFilterStates: () => updateFilters({ states: [] }),
    toggleFilterLabel: (name) => updateFilters({ labels: toggled(get().filters.labels, name) }),
    clearFilterLabels: () => updateFilters({ labels: [] }),
    setCodeArea: (path) => updateFilters({ codeArea: path }),
    setInitiativeFilter: (initiative) => updateFilters({ initiative }),
    clearAllFilters: () => updateFilters({ states: [], labels: [], codeArea: null, initiative: null }),
    setSortBy: (sortBy) => updateFilters({ sortBy }, false),
    setViewMode: (viewMode) => set({ viewMode }),
    toggleTerminalCollapsed: () => set((state) => ({ terminalCollapsed: !state.terminalCollapsed })),
    toggleReviewCollapsed: () => set((state) => ({ reviewCollapsed: !state.reviewCollapsed })),
    setTerminalHeight: (px) => set({ terminalHeight: px }),
    setReviewHeight: (px) => set({ reviewHeight: px }),
    setSidebarWidth: (px) => set({ sidebarWidth: px }),
    setPropertiesWidth: (px) => set({ propertiesWidth: px }),
    setDialogOpen: (name, open) => set((state) => ({ dialogs: { ...state.dialogs, [name]: open } })),
    clearError: () => set({ error: null }),
    clearTaskToast: () => set({ taskToast: null }),

    async setLinearApiKey(apiKey) {
      return (await projectCall('set_linear_api_key', { apiKey })) !== undefined;
    },
    getLinearApiKey: async () => (await projectCall<string>('get_linear_api_key')) ?? null,
    searchLinearIssues: async (query) => (await projectCall<LinearIssue[]>('search_linear_issues', { query })) ?? null,
    async setGithubRepo(repo) {
      return (await projectCall('set_github_repo', { repo })) !== undefined;
    },
    getGithubRepo: async () => (await projectCall<string>('get_github_repo')) ?? null,
    searchGithubIssues: async (query) => (await projectCall<GithubIssue[]>('search_github_issues', { query })) ?? null,
    importLinearIssue: (issueId) => reloadingCall<Task>('import_linear_issue', { issueId }),
    syncLinearIssue: (issueId) => reloadingCall<Task>('sync_linear_issue', { issueId }),
    importGithubIssue: (number) => reloadingCall<Task>('import_github_issue', { number }),
    importAllLinearIssues: () => reloadingCall<number>('import_all_linear_issues'),
    syncAllLinearIssues: () => reloadingCall<number>('sync_all_linear_issues'),
    importAllGithubIssues: () => reloadingCall<number>('import_all_github_issues'),

    loginCloud: (serverUrl, email, password) => invoke<CloudAuth>('login_cloud', { serverUrl, email, password }),
    // An empty name is left out, so that the server keeps none.
    registerCloud: (serverUrl, email, password, name) =>
      invoke<CloudAuth>('register_cloud', { serverUrl, email, password, ...(name === '' ? {} : { name }) }),
    listCloudProjects: async (serverUrl, token) => asList(await invoke<CloudProject[]>('list_cloud_projects', { serverUrl, token })),
    // Linking and unlinking change the project's isCloud, which names its task branches.
    async enableCloudSync(projectId, serverUrl, token, cloudProjectId) {
      await invoke('enable_cloud_sync', { projectId, serverUrl, token, cloudProjectId });
      void actions.loadProjects();
    },
    async forceSync(projectId) {
      await invoke('force_sync', { projectId });
    },
    async disableCloudSync(projectId) {
      await invoke('disable_cloud_sync', { projectId });
      void actions.loadProjects();
    },
  };

  function isQueued(requestId: string): boolean {
    return get().pendingApprovals.some((queued) => queued.requestId === requestId);
  }

  return actions;
}

export type AppStore = StoreApi<AppState> & {
  // The project a task belongs to, as far as the page has seen it.
  projectOfTask(taskId: string): string | undefined;
};

// A store that starts from the saved view state and, from then on, writes the
// saved values back whenever their JSON text changes (never at start-up).
export function createAppStore(): AppStore {
  const saved = loadSavedView();
  const readMap = saved.currentProjectId ? loadReadMap(saved.currentProjectId) : {};
  const projectOfTask = new Map<string, string>();
  const store = createStore<AppState>()((set, get) => ({
    ...initialFields(saved, readMap),
    ...createActions(set, get, projectOfTask),
  }));
  let savedText = savedViewText(store.getState());
  store.subscribe((state) => {
    const text = savedViewText(state);
    if (text === savedText) return;
    savedText = text;
    storeSavedViewText(text);
  });
  return Object.assign(store, { projectOfTask: (taskId: string) => projectOfTask.get(taskId) });
}

let appStore = createAppStore();

export function getAppStore(): AppStore {
  return appStore;
}

// A fresh store read from local storage as at page load (tests).
export function resetAppStore(): AppStore {
  appStore = createAppStore();
  return appStore;
}

export function useApp<T>(selector: (state: AppState) => T): T {
  return useStore(appStore, selector);
}

// One dialog's open flag of the store's `dialogs`, with its setter, for a dialog's open and onOpenChange.
export function useDialogFlag(name: DialogName): [boolean, (open: boolean) => void] {
  const open = useApp((state) => state.dialogs[name] === true);
  const setDialogOpen = useApp((state) => state.setDialogOpen);
  return [open, (next) => setDialogOpen(name, next)];
}
