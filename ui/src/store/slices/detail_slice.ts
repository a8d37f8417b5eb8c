// The task in the detail: the selection, its events, sub-tasks and parent, whether
// its branch has anything to review, the token usage of tasks, and the detail's own
// reads (code references, files and skills to mention, transcripts).
import type { StateCreator } from 'zustand/vanilla';
import type { SavedView } from '../persist';
import { findLoadedTask } from '../selectors';
import type { AppState, ChangeReach } from '../state';
import { sameBranchRecords } from '../task_copies';
import type { RepoFile, ResolvedCodeRef, Skill, Task, TaskEvent, TaskSummary, TaskUsage, TranscriptLine, UiMode } from '../types';
import { EVENT_PAGE_SIZE, heldEventFields, heldEventsOf, NO_EVENTS, withNewestPage, withOlderPage } from '../event_pages';
import { asList, withEntry, withoutEntry, type StoreKit } from './kit';

export interface DetailFields {
  // The task shown in the detail, and whether the main area shows it or the list.
  selectedTaskId: string | null;
  uiMode: UiMode;
  // The newest part of the task's event log, in merge order (event_pages.ts).
  detailEvents: TaskEvent[];
  detailHasOlderEvents: boolean;
  detailSubtasks: TaskSummary[];
  // The selected task as get_task read it, whole, and its parent.
  detailTask: Task | null;
  detailParent: TaskSummary | null;
  detailLoading: boolean;
  // Whether the task's branch has commits or changes (branch_has_commits).
  reviewAvailable: Record<string, boolean>;
  taskUsage: Record<string, TaskUsage>;
}

export interface DetailActions {
  selectTask(taskId: string | null): void;
  loadDetail(taskId: string, reach?: ChangeReach): Promise<void>;
  refreshTask(taskId: string, reach?: ChangeReach): Promise<void>;
  // The part of refreshTask beyond the lists: the detail when the task is the open
  // one, and its usage when the reach says.
  refreshDetailOf(taskId: string, reach?: ChangeReach): void;
  refreshReviewAvailable(taskId: string): Promise<void>;
  // Reads the page of the selected task's events before the oldest one held.
  loadOlderEvents(): Promise<void>;
  fetchTaskUsage(taskId: string, force?: boolean): Promise<void>;
  invalidateTaskUsage(taskId: string): void;

  // Reads of the detail whose failures it shows its own way: null or an empty
  // list, and no banner. readWholeTask reads a task of the open project whole,
  // for a view that shows what the lists leave out.
  readWholeTask(taskId: string): Promise<Task | null>;
  resolveCodeRefs(taskId: string): Promise<ResolvedCodeRef[] | null>;
  listRepoFiles(): Promise<RepoFile[]>;
  listSkills(): Promise<Skill[]>;
  transcriptSlice(sessionId: string, from: string | null, to: string | null): Promise<TranscriptLine[] | null>;
}

export type DetailSlice = DetailFields & DetailActions;

export const detailSlice =
  (kit: StoreKit, saved: SavedView): StateCreator<AppState, [], [], DetailSlice> =>
  (set, get) => {
    const { latest, call, quietCall, projectCall } = kit;
    const usageInFlight = new Set<string>();
    let olderEventsInFlight = false;

    // The whole detail of the selected task: its events, sub-tasks, record and parent,
    // and the branch when it is opened or may have moved.
    async function readDetail(projectId: string, taskId: string, ticket: number, reach: ChangeReach): Promise<void> {
      const eventsTicket = latest.take('events');
      const outdated = () => get().selectedTaskId !== taskId || !latest.isNewest('detail', ticket);
      // The copy shown so far: none when the task has just been opened.
      const shown = get().detailTask?.id === taskId ? get().detailTask : null;
      const ids = { projectId, taskId };
      const read = call('get_task', ids);
      // The lists hold a summary of the task: a task just opened is shown whole as
      // soon as it is read, its events and sub-tasks following.
      if (shown === null) {
        void read.then((whole) => {
          if (whole && !outdated() && get().detailTask === null) set({ detailTask: whole });
        });
      }
      const [events, subtasks, task] = await Promise.all([
        call('list_events', { ...ids, limit: EVENT_PAGE_SIZE }),
        call('list_subtasks', { projectId, parentId: taskId }),
        read,
      ]);
      if (outdated()) return;
      let parent: TaskSummary | null = null;
      if (task?.parentId) {
        // The task lists hold every task of the project; only a parent missing from them is read.
        parent = findLoadedTask(get(), task.parentId);
        if (!parent) {
          parent = (await call('get_task', { projectId, taskId: task.parentId })) ?? null;
          if (outdated()) return;
        }
      }
      if (task) {
        kit.remember(projectId, [task]);
        kit.markSeen(task);
      }
      set({
        // Events read after these (by an edit meanwhile) are newer: they stay.
        ...(latest.isNewest('events', eventsTicket) ? heldEventFields(withNewestPage(heldEventsOf(get()), asList(events))) : {}),
        detailSubtasks: asList(subtasks),
        detailTask: task ?? null,
        detailParent: parent,
        detailLoading: false,
      });
      if (reach.branch || shown === null || (task && !sameBranchRecords(shown, task))) void get().refreshReviewAvailable(taskId);
    }

    return {
      selectedTaskId: saved.selectedTaskId,
      uiMode: saved.uiMode,
      ...heldEventFields(NO_EVENTS),
      detailSubtasks: [],
      detailTask: null,
      detailParent: null,
      detailLoading: false,
      reviewAvailable: {},
      taskUsage: {},

      selectTask(taskId) {
        set({
          selectedTaskId: taskId,
          uiMode: taskId === null ? 'list' : 'detail',
          ...heldEventFields(NO_EVENTS),
          detailSubtasks: [],
          detailTask: null,
          detailParent: null,
          detailLoading: taskId !== null,
          planningOpen: false,
        });
        if (taskId !== null) void get().loadDetail(taskId);
      },

      async loadDetail(taskId, reach = {}) {
        const projectId = get().currentProjectId;
        if (!projectId) {
          set({ detailLoading: false });
          return;
        }
        const ticket = latest.take('detail');
        kit.detailReading = taskId;
        try {
          await readDetail(projectId, taskId, ticket, reach);
        } finally {
          if (latest.isNewest('detail', ticket)) kit.detailReading = null;
        }
      },

      // Reads again after a change made elsewhere; resolves when the task's copy in
      // the lists has been read again.
      refreshTask(taskId, reach = {}) {
        const reload = get().refreshTasks([taskId]);
        get().refreshDetailOf(taskId, reach);
        return reload;
      },

      refreshDetailOf(taskId, reach = {}) {
        if (reach.usage) get().invalidateTaskUsage(taskId);
        if (get().selectedTaskId !== taskId) return;
        void get().loadDetail(taskId, reach);
        if (reach.usage) void get().fetchTaskUsage(taskId, true);
      },

      async refreshReviewAvailable(taskId) {
        const available = await projectCall('branch_has_commits', { taskId });
        if (typeof available === 'boolean') {
          set((state) => ({ reviewAvailable: withEntry(state.reviewAvailable, taskId, available) }));
        }
      },

      async loadOlderEvents() {
        const { selectedTaskId: taskId, detailEvents, detailHasOlderEvents } = get();
        const first = detailEvents[0];
        if (!taskId || !first || !detailHasOlderEvents || olderEventsInFlight) return;
        olderEventsInFlight = true;
        try {
          const page = await projectCall('list_events', { taskId, before: first.id, limit: EVENT_PAGE_SIZE });
          // Another task, or the held events replaced meanwhile: the page belongs to neither.
          if (page === undefined || get().selectedTaskId !== taskId || get().detailEvents[0]?.id !== first.id) return;
          set(heldEventFields(withOlderPage(heldEventsOf(get()), page)));
        } finally {
          olderEventsInFlight = false;
        }
      },

      async fetchTaskUsage(taskId, force = false) {
        if (!get().currentProjectId) return;
        if ((!force && get().taskUsage[taskId]) || usageInFlight.has(taskId)) return;
        usageInFlight.add(taskId);
        try {
          const usage = await projectCall('task_usage', { taskId });
          if (usage) set((state) => ({ taskUsage: withEntry(state.taskUsage, taskId, usage) }));
        } finally {
          usageInFlight.delete(taskId);
        }
      },

      invalidateTaskUsage(taskId) {
        set((state) => ({ taskUsage: withoutEntry(state.taskUsage, taskId) }));
      },

      async readWholeTask(taskId) {
        const projectId = get().currentProjectId;
        if (!projectId) return null;
        return (await quietCall('get_task', { projectId, taskId })) ?? null;
      },

      async resolveCodeRefs(taskId) {
        const projectId = get().currentProjectId;
        if (!projectId) return null;
        return (await quietCall('resolve_code_refs', { projectId, taskId })) ?? null;
      },

      async listRepoFiles() {
        const projectId = get().currentProjectId;
        return projectId ? asList(await quietCall('list_repo_files', { projectId })) : [];
      },

      async listSkills() {
        const projectId = get().currentProjectId;
        return projectId ? asList(await quietCall('list_skills', { projectId })) : [];
      },

      async transcriptSlice(sessionId, from, to) {
        const projectId = get().currentProjectId;
        if (!projectId) return null;
        const lines = await quietCall('transcript_slice', { projectId, sessionId, from, to });
        return lines === undefined ? null : asList(lines);
      },
    };
  };
