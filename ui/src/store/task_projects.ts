// The project of every task the page has seen, so that the end of a session can be
// reported against the task's own project when another one is open. The lists a
// read brings are noted whole and indexed only when a task's project is asked for
// (a session's end), not task by task as every read lands.
import type { TaskSummary } from './types';

// Lists noted past this many are indexed, so that old lists are not held.
const WAITING_LISTS = 8;

export class TaskProjects {
  private readonly known = new Map<string, string>();
  private waiting: [string, readonly TaskSummary[]][] = [];

  note(projectId: string, tasks: readonly TaskSummary[]): void {
    this.waiting.push([projectId, tasks]);
    if (this.waiting.length > WAITING_LISTS) this.index();
  }

  projectOf(taskId: string): string | undefined {
    this.index();
    return this.known.get(taskId);
  }

  private index(): void {
    for (const [projectId, tasks] of this.waiting) for (const task of tasks) this.known.set(task.id, projectId);
    this.waiting = [];
  }
}
