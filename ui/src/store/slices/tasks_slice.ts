// The open project's tasks: the list and every sub-task, the labels, the rows
// expanded in the list, the unread marker, task creation and the edits of a task's
// own properties.
import type { StateCreator } from 'zustand/vanilla';
import { taskKey } from '../format';
import { isReadSeeded, loadReadMap, markReadSeeded, storeReadMap, type SavedView } from '../persist';
import { seedReadMap, type ReadMap } from '../read_state';
import type { AppState, TaskMarks } from '../state';
import type { Label, Priority, Task, TaskState } from '../types';
import { asList, withEntry, withoutEntry, type StoreKit } from './kit';
import type { TaskEdit } from './task_edit';

// The "Task created" toast.
export interface TaskToast {
  taskId: string;
  identifier: string;
  title: string;
}

export interface TasksFields {
  // Top-level tasks of the open project, as list_tasks answers them.
  tasks: Task[];
  labels: Label[];
  // Every sub-task of the open project.
  allSubtasks: Task[];
  // List rows whose sub-tasks are shown, and the sub-tasks shown under each.
  expandedTaskIds: TaskMarks;
  subtasksByParent: Record<string, Task[]>;
  // The updatedAt last seen per task (the unread marker).
  readMap: ReadMap;
  loadingTasks: boolean;
  taskToast: TaskToast | null;
}

export interface TasksActions {
  loadTasks(): Promise<void>;
  loadLabels(): Promise<void>;
  createLabel(name: string, color: string): Promise<Label | null>;
  deleteLabel(labelId: string): Promise<void>;
  createTask(title: string, parentId?: string | null): Promise<Task | null>;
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
    let newestTaskLoad: Promise<void> = Promise.resolve();

    async function loadTasksOnce(): Promise<void> {
      const projectId = get().currentProjectId;
      if (!projectId) return;
      const ticket = latest.take('tasks');
      set({ loadingTasks: true });
      const [listed, listedSubtasks] = await Promise.all([
        call('list_tasks', { projectId }),
        call('list_all_subtasks', { projectId }),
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
        const run = loadTasksOnce();
        newestTaskLoad = run;
        return run;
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
        await get().loadTasks();
        kit.noteRead(task);
        if (parentId !== null && get().selectedTaskId === parentId) await get().loadDetail(parentId);
        const projectKey = get().projects.find((project) => project.id === projectId)?.key ?? '';
        set({ taskToast: { taskId: task.id, identifier: taskKey(projectKey, task), title: task.title } });
        return task;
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
