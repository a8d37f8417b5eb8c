// What the slices of the one store share: the ways to call the back end (the
// guarded call shows a failure's text in the error banner and answers undefined;
// a call takes the reply sent ahead for it at page start, see bridge/reads_ahead),
// the tickets that drop answers overtaken by a newer read, the project of every
// task the page has seen, the read marks, and the busy marks of long agent jobs.
// One kit is made per store, before its slices.
import type { StoreApi } from 'zustand/vanilla';
import { invoke, type ArgsOf, type CommandArguments, type CommandName, type CommandReplies } from '../../bridge';
import { takeAhead } from '../../bridge/reads_ahead';
import { errorText } from '../../bridge/transport';
import { LatestOnly } from '../latest';
import type { PendingEdits } from '../pending_edits';
import type { TaskProjects } from '../task_projects';
import { storeReadMapSoon } from '../persist';
import { isMarkedRead, markRead } from '../read_state';
import type { AppFields, AppState, TaskMarks } from '../state';
import type { TaskSummary } from '../types';

export type Setter = StoreApi<AppState>['setState'];
export type Getter = StoreApi<AppState>['getState'];

// Map fields are replaced by changed copies, never changed in place, so that every
// view subscribed to one notices. (The read map is the one exception: see markRead.)
export function withEntry<V>(map: Record<string, V>, key: string, value: V): Record<string, V> {
  return { ...map, [key]: value };
}

export function withoutEntry<V>(map: Record<string, V>, key: string): Record<string, V> {
  if (!(key in map)) return map;
  const next = { ...map };
  delete next[key];
  return next;
}

export const asList = <T>(value: T[] | undefined): T[] => (Array.isArray(value) ? value : []);

// The busy marks of long agent jobs, one field per kind of job.
export type MarkField = 'aiReviewing' | 'planningSending' | 'generatingTasks' | 'askingQuestions';

// The commands that name the open project, and their arguments without it.
export type ProjectCommand = {
  [K in CommandName]: CommandArguments[K] extends { projectId: string } ? K : never;
}[CommandName];
export type ProjectArgs<K extends ProjectCommand> = Omit<CommandArguments[K], 'projectId'>;
export type ProjectArgsOf<K extends ProjectCommand> = Record<string, never> extends ProjectArgs<K>
  ? [args?: ProjectArgs<K>]
  : [args: ProjectArgs<K>];

// The commands of a long agent job: they name the open project and a task.
export type TaskJobCommand = {
  [K in ProjectCommand]: CommandArguments[K] extends { taskId: string } ? K : never;
}[ProjectCommand];
export type TaskArgs<K extends TaskJobCommand> = Omit<CommandArguments[K], 'projectId' | 'taskId'>;

export interface StoreKit {
  latest: LatestOnly;
  // The project of every task the page has seen.
  projectOfTask: TaskProjects;
  // The task whose whole detail the newest detail read is reading, until it ends.
  detailReading: string | null;
  // The edits shown before their answer.
  pendingEdits: PendingEdits;

  // The guarded call: the command's result, or undefined after its failure's text
  // went to the error banner. (A command that answers nothing resolves to null.)
  call<K extends CommandName>(cmd: K, ...args: ArgsOf<K>): Promise<CommandReplies[K] | undefined>;
  // A call whose failure the caller shows its own way: undefined, and no banner.
  quietCall<K extends CommandName>(cmd: K, ...args: ArgsOf<K>): Promise<CommandReplies[K] | undefined>;
  // A call for the open project, with its id among the arguments; undefined
  // without an open project.
  projectCall<K extends ProjectCommand>(cmd: K, ...args: ProjectArgsOf<K>): Promise<CommandReplies[K] | undefined>;
  // A read for the open project whose failure the caller handles: it rejects
  // with the back end's text, or at once without an open project.
  projectRead<K extends ProjectCommand>(cmd: K, ...args: ProjectArgsOf<K>): Promise<CommandReplies[K]>;

  remember(projectId: string, tasks: readonly TaskSummary[]): void;
  // Marks a task of the open project read and stores the map soon; answers whether
  // the mark changed. The map is changed in place (see markRead), so the caller's
  // own store change, made at once, is what tells the views.
  markSeen(task: TaskSummary): boolean;
  // Marks a task read with a store change of its own.
  noteRead(task: TaskSummary): void;

  setMark(field: MarkField, taskId: string, on: boolean): void;
  // A long agent job: the task's busy mark stays until the matching event clears it,
  // or goes at once when the call fails. Answers whether the job started.
  runMarkedJob<K extends TaskJobCommand>(
    field: MarkField,
    taskId: string,
    cmd: K,
    args: TaskArgs<K>,
  ): Promise<boolean>;
}

// A project command's arguments with the project's id among them.
function withProject<K extends ProjectCommand>(_cmd: K, projectId: string, args: ProjectArgs<K> | undefined): ArgsOf<K> {
  return [{ projectId, ...args }] as ArgsOf<K>;
}

// A task command's arguments, but for the project, with the task's id among them.
export function withTask<K extends TaskJobCommand>(_cmd: K, taskId: string, args: TaskArgs<K> | undefined): ProjectArgsOf<K> {
  return [{ taskId, ...args }] as ProjectArgsOf<K>;
}

export function createStoreKit(set: Setter, get: Getter, projectOfTask: TaskProjects, pendingEdits: PendingEdits): StoreKit {
  function send<K extends CommandName>(cmd: K, args: ArgsOf<K>): Promise<CommandReplies[K]> {
    return takeAhead(cmd, args) ?? invoke(cmd, ...args);
  }

  const kit: StoreKit = {
    latest: new LatestOnly(),
    projectOfTask,
    detailReading: null,
    pendingEdits,

    async call(cmd, ...args) {
      try {
        return await send(cmd, args);
      } catch (failure) {
        set({ error: errorText(failure) });
        return undefined;
      }
    },

    async quietCall(cmd, ...args) {
      try {
        return await send(cmd, args);
      } catch {
        return undefined;
      }
    },

    projectCall(cmd, ...args) {
      const projectId = get().currentProjectId;
      if (!projectId) return Promise.resolve(undefined);
      return kit.call(cmd, ...withProject(cmd, projectId, args[0]));
    },

    projectRead(cmd, ...args) {
      const projectId = get().currentProjectId;
      if (!projectId) return Promise.reject('no project is open');
      return invoke(cmd, ...withProject(cmd, projectId, args[0]));
    },

    remember(projectId, tasks) {
      kit.projectOfTask.note(projectId, tasks);
    },

    markSeen(task) {
      const { readMap, currentProjectId } = get();
      if (!currentProjectId || isMarkedRead(readMap, task)) return false;
      storeReadMapSoon(currentProjectId, markRead(readMap, task));
      return true;
    },

    noteRead(task) {
      if (kit.markSeen(task)) set({ readMap: get().readMap });
    },

    setMark(field, taskId, on) {
      set((state) => {
        const marks: TaskMarks = state[field];
        return { [field]: on ? withEntry<true>(marks, taskId, true) : withoutEntry(marks, taskId) } as Pick<AppFields, MarkField>;
      });
    },

    async runMarkedJob(field, taskId, cmd, args) {
      if (!get().currentProjectId) return false;
      kit.setMark(field, taskId, true);
      const answered = (await kit.projectCall(cmd, ...withTask(cmd, taskId, args))) !== undefined;
      if (!answered) kit.setMark(field, taskId, false);
      return answered;
    },
  };
  return kit;
}
