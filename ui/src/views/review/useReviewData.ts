// What the review panel shows of a task's branches: the reviews and commits of
// every repository, the chosen branch or commit, and that commit's diff. Both
// lists load together whenever reloadKey changes; a failed load counts as an
// empty list. Commit diffs are cached until the next reload, and an answer that
// arrives after a newer load or selection is dropped.
import { useEffect, useRef, useState } from 'react';
import { useApp } from '../../store/app_store';
import type { FileChange, RepoCommits, RepoReview } from '../../store/types';

export type ReviewSelection = { repo: string; kind: 'full' } | { repo: string; kind: 'commit'; sha: string };

export interface ReviewData {
  // undefined while loading
  reviews: RepoReview[] | undefined;
  commits: RepoCommits[] | undefined;
  selection: ReviewSelection | null;
  select(selection: ReviewSelection): void;
  // The selected commit's files; undefined while they load.
  commitFiles: FileChange[] | undefined;
}

function emptyAfterFailure<T>(label: string) {
  return (failure: unknown): T[] => {
    console.error(`[ReviewView] ${label} failed:`, failure);
    return [];
  };
}

export function useReviewData(taskId: string, reloadKey: string): ReviewData {
  const getReview = useApp((state) => state.getReview);
  const listCommits = useApp((state) => state.listCommits);
  const commitDiff = useApp((state) => state.commitDiff);
  const [reviews, setReviews] = useState<RepoReview[]>();
  const [commits, setCommits] = useState<RepoCommits[]>();
  const [selection, setSelection] = useState<ReviewSelection | null>(null);
  const [commitFiles, setCommitFiles] = useState<FileChange[]>();
  const loadTicket = useRef(0);
  const selectTicket = useRef(0);
  const diffCache = useRef(new Map<string, FileChange[]>());

  useEffect(() => {
    const ticket = ++loadTicket.current;
    selectTicket.current += 1;
    diffCache.current = new Map();
    setReviews(undefined);
    setCommits(undefined);
    setSelection(null);
    setCommitFiles(undefined);
    const current = () => loadTicket.current === ticket;
    void getReview(taskId)
      .catch(emptyAfterFailure<RepoReview>('getReview'))
      .then((list) => current() && setReviews(list));
    void listCommits(taskId)
      .catch(emptyAfterFailure<RepoCommits>('listCommits'))
      .then((list) => current() && setCommits(list));
  }, [taskId, reloadKey, getReview, listCommits]);

  // The whole branch of the first repository, once there is one to show.
  useEffect(() => {
    if (selection === null && commits && commits.length > 0) setSelection({ repo: commits[0].repo, kind: 'full' });
  }, [commits, selection]);

  function select(next: ReviewSelection): void {
    const ticket = ++selectTicket.current;
    setSelection(next);
    if (next.kind !== 'commit') {
      setCommitFiles(undefined);
      return;
    }
    const key = `${next.repo}:${next.sha}`;
    const cache = diffCache.current;
    const cached = cache.get(key);
    setCommitFiles(cached);
    if (cached) return;
    void commitDiff(taskId, next.repo, next.sha).then(
      (files) => {
        cache.set(key, files);
        if (selectTicket.current === ticket) setCommitFiles(files);
      },
      // A failed diff shows as empty and is not cached, so choosing the commit again retries.
      () => selectTicket.current === ticket && setCommitFiles([]),
    );
  }

  return { reviews, commits, selection, select, commitFiles };
}
