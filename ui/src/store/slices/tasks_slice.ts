// The open project's tasks: the list and every sub-task, the labels, the rows
// expanded in the list, the unread marker, task creation and the edits of a task's
// own properties.
import type { StateCreator } from 'zustand/vanilla';
import { taskKey } from '../format';
import { isReadSeeded, loadReadMap, storeReadMapSoon, type SavedView } from '../persist';
import { seedReadMap, type ReadMap } from '../read_state';
import type { AppState, TaskMarks } from '../state';
import { ListReads } from '../list_reads';
import { groupByParent, withReadSummaries } from '../task_lists';
import type { Label, Priority, Task, TaskState, TaskSummary, TaskTextSearch } from '../types';
import { asList, withEntry, withoutEntry, type StoreKit } from './kit';
import type { TaskEdit } from './task_edit';

// A change elsewhere that names more tasks than this has the lists read whole: as
// many summaries read by id cost about as much as the lists.
const NAMED_READ_LIMIT = 1_000;

// The "Task created" toast.
export interface TaskToast {
  taskId: string;
  identifier: string;
  title: string;
}

export interface TasksFields {
  // Top-level tasks of the open project, most recently updated first, and every
  // sub-task, by number, as their summaries (store/task_lists).
  tasks: TaskSummary[];
  labels: Label[];
  allSubtasks: TaskSummary[];
  // List rows whose sub-tasks are shown, and the sub-tasks shown under each.
  expandedTaskIds: TaskMarks;
  subtasksByParent: Record<string, TaskSummary[]>;
  // The updatedAt last seen per task (the unread marker).
  readMap: ReadMap;
  loadingTasks: boolean;
  taskToast: TaskToast | null;
}

export interface TasksActions {
  // Reads the lists whole; resolves once a read that covers this one is applied.
  loadTasks(): Promise<void>;
  // Reads again the named tasks (and their parents) and puts them in place.
  refreshTasks(taskIds: readonly string[]): Promise<void>;
  loadLabels(): Promise<void>;
  createLabel(name: string, color: string): Promise<Label | null>;
  deleteLabel(labelId: string): Promise<void>;
  createTask(title: string, parentId?: string | null): Promise<Task | null>;
  // Where the search query (lower-cased) stands in the tasks' descriptions and
  // comments, which the lists leave out: of every task, or of those named (in the
  // page's order) until `limit` hold it; null when the search failed.
  searchTaskTexts(query: string, taskIds: string[], limit: number): Promise<TaskTextSearch | null>;
  rebuildProjections(): Promise<void>;
  seedDemoTasks(): Promise<void>;
  toggleExpand(taskId: string): Promise<void>;
  setExpanded(taskId: string, open: boolean): Promise<void>;
  clearTaskToast(): void;

  // Edits of the task's own properties: each answers the updated task, or null
  // when the call failed.
  changeState(taskId: string, state: TaskState): Promise<Task | null>;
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
  cancelTask(taskId: string): Promise<Task | null>;
}

export type TasksSlice = TasksFields & TasksActions;

export const tasksSlice =
  (kit: StoreKit, applyTaskEdit: TaskEdit, saved: SavedView): StateCreator<AppState, [], [], TasksSlice> =>
  (set, get) => {
    const { latest, call, projectCall, remember } = kit;

    // The read map seeded with the tasks read, stored soon when it changed; the
    // project is marked seeded after its first read of the lists.
    function seededReadMap(projectId: string, read: readonly TaskSummary[], listed: boolean): ReadMap {
      const state = get();
      const seeded = isReadSeeded(projectId);
      const readMap = seedReadMap(state.readMap, read, seeded);
      // Only a load that read the list seeds the project: after a failed first read,
      // the tasks that were already there must not all turn up as unread.
      const seeding = !seeded && listed;
      if (readMap !== state.readMap || seeding) storeReadMapSoon(projectId, readMap, { seeded: seeding });
      return readMap;
    }

    async function readWhole(projectId: string): Promise<void> {
      set({ loadingTasks: true });
      const [listed, listedSubtasks] = await Promise.all([
        call('list_task_summaries', { projectId }),
        call('list_all_subtask_summaries', { projectId }),
      ]);
      if (get().currentProjectId !== projectId) {
        set({ loadingTasks: false });
        return;
      }
      const tasks = asList(listed);
      const allSubtasks = asList(listedSubtasks);
      remember(projectId, tasks);
      remember(projectId, allSubtasks);
      const groups = groupByParent(allSubtasks);
      const subtasksByParent = { ...get().subtasksByParent };
      for (const id of Object.keys(get().expandedTaskIds)) subtasksByParent[id] = groups.get(id) ?? [];
      const readMap = seededReadMap(projectId, [...tasks, ...allSubtasks], listed !== undefined);
      set({ tasks, allSubtasks, subtasksByParent, readMap, loadingTasks: false });
    }

    async function readNamed(projectId: string, taskIds: ReadonlySet<string>): Promise<void> {
      const read = await call('get_task_summaries', { projectId, taskIds: [...taskIds] });
      if (read === undefined || get().currentProjectId !== projectId) return;
      remember(projectId, read);
      const readMap = seededReadMap(projectId, read, false);
      set((state) => ({ ...withReadSummaries(state, read), readMap }));
    }

    const reads = new ListReads((projectId, read) =>
      // Past this many, the tasks are read with the rest of the lists.
      read.whole || read.taskIds.size > NAMED_READ_LIMIT ? readWhole(projectId) : readNamed(projectId, read.taskIds),
    );

    return {
      tasks: [],
      labels: [],
      allSubtasks: [],
      expandedTaskIds: {},
      subtasksByParent: {},
      readMap: saved.currentProjectId ? loadReadMap(saved.currentProjectId) : {},
      loadingTasks: false,
      taskToast: null,

      loadTasks() {
        const projectId = get().currentProjectId;
        return projectId ? reads.request(projectId, { whole: true }) : Promise.resolve();
      },

      refreshTasks(taskIds) {
        const projectId = get().currentProjectId;
        if (!projectId || taskIds.length === 0) return Promise.resolve();
        return reads.request(projectId, { whole: false, taskIds: new Set(taskIds) });
      },

      async loadLabels() {
        const projectId = get().currentProjectId;
        if (!projectId) return;
        const ticket = latest.take('labels');
        const labels = await call('list_labels', { projectId });
        if (latest.isNewest('labels', ticket) && get().currentProjectId === projectId) set({ labels: asList(labels) });
      },

      async createLabel(name, color) {
        const label = await projectCall('create_label', { name, color });
        if (!label) return null;
        await get().loadLabels();
        return label;
      },

      async deleteLabel(labelId) {
        if ((await projectCall('delete_label', { labelId })) !== undefined) await get().loadLabels();
      },

      async createTask(title, parentId = null) {
        const projectId = get().currentProjectId;
        if (!projectId) return null;
        const task = await call('create_task', { projectId, title, parentId });
        if (!task) return null;
        remember(projectId, [task]);
        await get().refreshTasks([task.id]);
        kit.noteRead(task);
        if (parentId !== null && get().selectedTaskId === parentId) await get().loadDetail(parentId);
        const projectKey = get().projects.find((project) => project.id === projectId)?.key ?? '';
        set({ taskToast: { taskId: task.id, identifier: taskKey(projectKey, task), title: task.title } });
        return task;
      },

      async searchTaskTexts(query, taskIds, limit) {
        return (await projectCall('search_task_texts', { query, taskIds, limit })) ?? null;
      },

      async rebuildProjections() {
        if (!get().currentProjectId) return;
        await projectCall('rebuild_projections');
        await get().loadTasks();
        const selected = get().selectedTaskId;
        if (selected !== null) await get().loadDetail(selected);
      },

      async seedDemoTasks() {
        if (!get().currentProjectId) return;
        await projectCall('seed_demo_tasks');
        await get().loadTasks();
      },

      toggleExpand(taskId) {
        return get().setExpanded(taskId, !get().expandedTaskIds[taskId]);
      },

      async setExpanded(taskId, open) {
        if (!open) {
          set((state) => ({ expandedTaskIds: withoutEntry(state.expandedTaskIds, taskId) }));
          return;
        }
        const projectId = get().currentProjectId;
        if (!projectId) return;
        const ticket = latest.take(`subtasks:${taskId}`);
        const subtasks = asList(await call('list_subtasks', { projectId, parentId: taskId }));
        if (!latest.isNewest(`subtasks:${taskId}`, ticket) || get().currentProjectId !== projectId) return;
        remember(projectId, subtasks);
        set((state) => ({
          expandedTaskIds: withEntry<true>(state.expandedTaskIds, taskId, true),
          subtasksByParent: withEntry(state.subtasksByParent, taskId, subtasks),
        }));
        void get().refreshReviewAvailable(taskId);
      },

      clearTaskToast: () => set({ taskToast: null }),

      changeState: (taskId, state) => applyTaskEdit(taskId, 'change_state', { newState: state }),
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
      // Canceling removes the task's worktree with whatever it held.
      cancelTask: (taskId) => applyTaskEdit(taskId, 'cancel_task', {}, { branch: true }),
    };
  };
