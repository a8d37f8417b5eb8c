// The name the back end gives a task's branch, shown (and copied) in the detail.
import type { Task } from './types';

const SLUG_MAX = 40;

// Letters and digits kept (lower-cased), every other character a "-", runs of "-"
// folded into one, none at either end, at most 40 characters.
export function titleSlug(title: string): string {
  const slug = title
    .replace(/[^A-Za-z0-9]/g, '-')
    .toLowerCase()
    .replace(/-+/g, '-')
    .replace(/^-|-$/g, '');
  return slug.slice(0, SLUG_MAX).replace(/-$/, '');
}

// A cloud-linked project's numbers can change when sync assigns them, so its
// branches are named after the task id instead.
export function branchName(projectKey: string, task: Pick<Task, 'id' | 'number' | 'title'>, isCloud: boolean): string {
  const identity = isCloud ? task.id.slice(0, 8) : String(task.number);
  return `corvanite/${projectKey.toLowerCase()}-${identity}-${titleSlug(task.title)}`;
}
