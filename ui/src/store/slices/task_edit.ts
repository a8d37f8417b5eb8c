// The one step every task edit takes, whichever slice offers the edit: one command
// whose answer is the task as the edit left it. An edit of the task's own fields is
// shown at once, before the answer (see edit_drafts and pending_edits), and put back
// when it is refused. The answer replaces every copy the page holds (a card moved on
// the board stays where it was put) and counts as read. Of the detail only what the
// edit added is read again, its event, and the branch when the edit can have moved it.
import type { CommandReplies } from '../../bridge';
import { draftOf } from '../edit_drafts';
import { inNextTask } from '../next_task';
import type { PendingEdit } from '../pending_edits';
import { findLoadedTask } from '../selectors';
import type { ChangeReach } from '../state';
import { mapTaskCopies, patchTaskCopies, withFields, withTaskInPlace } from '../task_copies';
import type { Task } from '../types';
import { EVENT_PAGE_SIZE, heldEventFields, heldEventsOf, withNewerEvents, withNewestPage } from '../event_pages';
import { type Getter, type Setter, type StoreKit, type TaskArgs, type TaskJobCommand, withTask } from './kit';

// The commands that answer with the task they changed.
export type TaskEditCommand = {
  [K in TaskJobCommand]: CommandReplies[K] extends Task ? K : never;
}[TaskJobCommand];
type EditArgs<K extends TaskEditCommand> = Record<string, never> extends TaskArgs<K>
  ? [args?: TaskArgs<K>, reach?: ChangeReach]
  : [args: TaskArgs<K>, reach?: ChangeReach];

export type TaskEdit = <K extends TaskEditCommand>(taskId: string, cmd: K, ...rest: EditArgs<K>) => Promise<Task | null>;

export function createTaskEdit(kit: StoreKit, set: Setter, get: Getter): TaskEdit {
  const { latest, pendingEdits } = kit;

  // Shows the edit on every copy of the task the page holds, when it has a draft.
  function showDraft(taskId: string, cmd: string, args: unknown): PendingEdit | null {
    const state = get();
    const task = state.detailTask?.id === taskId ? state.detailTask : findLoadedTask(state, taskId);
    if (!state.currentProjectId || task === null) return null;
    const draft = draftOf(cmd, task, args);
    if (draft === null) return null;
    const edit = pendingEdits.begin(taskId, draft, task);
    set((current) => patchTaskCopies(current, taskId, () => draft, edit.replaced));
    return edit;
  }

  // A refused edit goes back: each copy the draft put in place and nothing changed
  // since is again the copy it replaced, when no other edit of the task is pending;
  // any other copy takes back the values the edit's fields now have.
  function putBack(edit: PendingEdit): void {
    const back = pendingEdits.refuse(edit);
    const alone = Object.keys(pendingEdits.shownOf(edit.taskId)).length === 0;
    set((current) =>
      mapTaskCopies(current, edit.taskId, (copy) => {
        const original = alone ? edit.replaced.get(copy) : undefined;
        return (original as typeof copy | undefined) ?? withFields(copy, back);
      }),
    );
  }

  // The selected task's events after the newest one held (the edit's own), or its
  // newest page when none is held or that read fails; a newer read of them, alone
  // or with the whole detail, wins.
  async function loadDetailEvents(taskId: string): Promise<void> {
    const projectId = get().currentProjectId;
    if (!projectId) return;
    const ticket = latest.take('events');
    const current = () => get().selectedTaskId === taskId && latest.isNewest('events', ticket);
    const last = get().detailEvents.at(-1);
    if (last) {
      const newer = await kit.quietCall('list_events', { projectId, taskId, after: last.id });
      if (!current()) return;
      if (newer !== undefined && get().detailEvents.at(-1)?.id === last.id) {
        set(heldEventFields(withNewerEvents(heldEventsOf(get()), newer)));
        return;
      }
    }
    const page = await kit.call('list_events', { projectId, taskId, limit: EVENT_PAGE_SIZE });
    if (page === undefined || !current()) return;
    set(heldEventFields(withNewestPage(heldEventsOf(get()), page)));
  }

  return async function applyTaskEdit(taskId, cmd, ...rest) {
    const [args, reach = {}] = rest;
    const projectId = get().currentProjectId;
    const edit = showDraft(taskId, cmd, args);
    const task: Task | undefined = await kit.projectCall(cmd, ...withTask(cmd, taskId, args));
    if (!task) {
      if (edit) putBack(edit);
      return null;
    }
    if (edit) pendingEdits.settle(edit, task);
    // The answer belongs to a project that is no longer open: nothing here to update.
    if (get().currentProjectId !== projectId) return task;
    kit.markSeen(task);
    set((state) => withTaskInPlace(state, task));
    if (get().selectedTaskId !== task.id) return task;
    // A whole read of the detail under way may answer with the task as it was
    // before: it is read again whole, and the older answer dropped.
    const readAgainWhole = kit.detailReading === task.id;
    inNextTask(() => {
      if (readAgainWhole) {
        void get().loadDetail(task.id, reach);
        return;
      }
      void loadDetailEvents(task.id);
      if (reach.branch) void get().refreshReviewAvailable(task.id);
    });
    return task;
  };
}
