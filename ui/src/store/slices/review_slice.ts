// The review of a task's work: its commits and diffs, the review edits (changes
// requested, merge, rebase, AI fix, review comments, pull request), the AI review
// and the progress of a merge or rebase.
import type { StateCreator } from 'zustand/vanilla';
import type { AppState, TaskMarks } from '../state';
import type { FileChange, RebaseResult, RepoCommits, RepoReview, Task } from '../types';
import { asList, withEntry, withoutEntry, type StoreKit } from './kit';
import type { TaskEdit } from './task_edit';

export interface ReviewFields {
  // Tasks whose AI review is running.
  aiReviewing: TaskMarks;
  // The latest progress message of a task's merge or rebase.
  gitProgress: Record<string, string>;
  // The branch a task works on as the review reads name it: the one it started on,
  // which a later rename does not change.
  taskBranches: Record<string, string>;
}

export interface ReviewActions {
  // The review panel's reads: a failure rejects with the back end's text, which
  // the panel reports its own way (no banner).
  getReview(taskId: string): Promise<RepoReview[]>;
  listCommits(taskId: string): Promise<RepoCommits[]>;
  commitDiff(taskId: string, repo: string, sha: string): Promise<FileChange[]>;

  // Review edits: each answers the updated task, or null when the call failed.
  requestChanges(taskId: string): Promise<Task | null>;
  mergeTask(taskId: string): Promise<Task | null>;
  rebaseWithAi(taskId: string): Promise<Task | null>;
  requestAiFix(taskId: string): Promise<Task | null>;
  addReviewComment(taskId: string, body: string, file?: string | null, line?: number | null): Promise<Task | null>;
  createGithubPr(taskId: string): Promise<Task | null>;

  rebaseTask(taskId: string): Promise<RebaseResult | null>;
  runAiReview(taskId: string): Promise<void>;
  clearAiReviewing(taskId: string): void;
  setGitProgress(taskId: string, message: string): void;
}

export type ReviewSlice = ReviewFields & ReviewActions;

export const reviewSlice =
  (kit: StoreKit, applyTaskEdit: TaskEdit): StateCreator<AppState, [], [], ReviewSlice> =>
  (set, get) => {
    const { projectRead } = kit;
    // Keeps the branch that a review read names for the task.
    function noteBranch<T extends { branch: string }>(taskId: string, lists: T[]): T[] {
      const branch = lists[0]?.branch;
      if (branch && get().taskBranches[taskId] !== branch) set({ taskBranches: withEntry(get().taskBranches, taskId, branch) });
      return lists;
    }
    return {
      aiReviewing: {},
      gitProgress: {},
      taskBranches: {},

      getReview: async (taskId) => noteBranch(taskId, asList(await projectRead('get_review', { taskId }))),
      listCommits: async (taskId) => noteBranch(taskId, asList(await projectRead('list_commits', { taskId }))),
      commitDiff: async (taskId, repo, sha) => asList(await projectRead('commit_diff', { taskId, repo, sha })),

      requestChanges: (taskId) => applyTaskEdit(taskId, 'request_changes'),
      mergeTask: (taskId) => applyTaskEdit(taskId, 'merge_task', {}, { branch: true }),
      rebaseWithAi: (taskId) => applyTaskEdit(taskId, 'rebase_with_ai'),
      requestAiFix: (taskId) => applyTaskEdit(taskId, 'request_ai_fix'),
      addReviewComment: (taskId, body, file = null, line = null) =>
        applyTaskEdit(taskId, 'add_review_comment', { body, file, line }),
      createGithubPr: (taskId) => applyTaskEdit(taskId, 'create_github_pr'),

      async rebaseTask(taskId) {
        const result = await kit.projectCall('rebase_task', { taskId });
        if (result === undefined || result === null) return null;
        await get().refreshTasks([taskId]);
        if (get().selectedTaskId === taskId) await get().loadDetail(taskId, { branch: true });
        return result;
      },

      async runAiReview(taskId) {
        await kit.runMarkedJob('aiReviewing', taskId, 'run_ai_review', {});
      },
      clearAiReviewing: (taskId) => kit.setMark('aiReviewing', taskId, false),

      setGitProgress(taskId, message) {
        const current = get().gitProgress;
        if (message === '') set({ gitProgress: withoutEntry(current, taskId) });
        else if (current[taskId] !== message) set({ gitProgress: withEntry(current, taskId, message) });
      },
    };
  };
