// The edits the page shows before the back end has answered them (see edit_drafts).
// Each copy of the task shows the newest pending value of each drafted field; an
// answered edit is settled by its answer, a refused one is put back: its fields
// return to the newest value of another edit still pending, else to what the back
// end holds as far as the page knows (the value before the first pending edit, or
// that an answer or a read brought since). Every store change that puts copies of
// tasks in place passes through `overlay`, so that a read which lands while an edit
// is pending (it may have been made before the edit) shows the edit all the same.
import type { Draft, DraftField } from './edit_drafts';
import { sameJson } from './same_json';
import { patchTaskCopies, type TaskCopies } from './task_copies';
import type { TaskSummary } from './types';

export interface PendingEdit {
  taskId: string;
  draft: Draft;
  // Copies the draft put in place, each with the copy it replaced.
  replaced: Map<TaskSummary, TaskSummary>;
}

type Values = Map<DraftField, unknown>;

const COPY_FIELDS = ['tasks', 'allSubtasks', 'subtasksByParent', 'detailTask', 'detailParent', 'detailSubtasks'] as const;

export class PendingEdits {
  // In the order the edits were made.
  private edits: PendingEdit[] = [];
  // Per task with edits pending: what the back end holds of each drafted field.
  private held = new Map<string, Values>();
  // Per task: how many of its edits were put back, for the working copies of the
  // detail, which keep what the user typed when their edit is refused.
  private putBacks = new Map<string, number>();

  get any(): boolean {
    return this.edits.length > 0;
  }

  // Notes a draft about to be shown on a task whose copy holds `current`.
  begin(taskId: string, draft: Draft, current: TaskSummary & Partial<Record<DraftField, unknown>>): PendingEdit {
    let held = this.held.get(taskId);
    if (!held) this.held.set(taskId, (held = new Map()));
    for (const field of Object.keys(draft) as DraftField[]) if (!held.has(field)) held.set(field, current[field]);
    const edit: PendingEdit = { taskId, draft, replaced: new Map() };
    this.edits.push(edit);
    return edit;
  }

  // The edit was answered: what it answered is what the back end holds.
  settle(edit: PendingEdit, answer: TaskSummary & Partial<Record<DraftField, unknown>>): void {
    this.remove(edit);
    const held = this.held.get(edit.taskId);
    if (held) for (const field of held.keys()) if (field in answer) held.set(field, answer[field]);
    this.forgetIfDone(edit.taskId);
  }

  // The edit was refused, or its answer is for a project no longer open: the values
  // its fields go back to.
  refuse(edit: PendingEdit): Draft {
    this.remove(edit);
    this.putBacks.set(edit.taskId, this.putBacksOf(edit.taskId) + 1);
    const shown = this.shownOf(edit.taskId);
    const held = this.held.get(edit.taskId);
    const back: Record<string, unknown> = {};
    for (const field of Object.keys(edit.draft) as DraftField[]) back[field] = field in shown ? shown[field] : held?.get(field);
    this.forgetIfDone(edit.taskId);
    return back as Draft;
  }

  putBacksOf(taskId: string): number {
    return this.putBacks.get(taskId) ?? 0;
  }

  // The fields of the task's pending edits, the newest value of each.
  shownOf(taskId: string): Draft {
    const shown: Draft = {};
    for (const edit of this.edits) if (edit.taskId === taskId) Object.assign(shown, edit.draft);
    return shown;
  }

  // A store change with the pending edits shown on every copy it puts in place; a
  // copy that showed another value came from the back end, which then holds it.
  overlay<T extends Partial<TaskCopies>>(change: T): T {
    if (!this.any || !COPY_FIELDS.some((field) => field in change)) return change;
    let result = change;
    for (const taskId of new Set(this.edits.map((edit) => edit.taskId))) {
      const shown = this.shownOf(taskId);
      const held = this.held.get(taskId);
      const patched = patchTaskCopies(result, taskId, (copy) => {
        let differs = false;
        const fields = copy as unknown as Record<string, unknown>;
        for (const [field, value] of Object.entries(shown) as [DraftField, unknown][]) {
          if (!(field in fields) || sameJson(fields[field], value)) continue;
          held?.set(field, fields[field]);
          differs = true;
        }
        return differs ? shown : null;
      });
      result = { ...result, ...patched };
    }
    return result;
  }

  private remove(edit: PendingEdit): void {
    this.edits = this.edits.filter((pending) => pending !== edit);
  }

  private forgetIfDone(taskId: string): void {
    if (!this.edits.some((edit) => edit.taskId === taskId)) this.held.delete(taskId);
  }
}
