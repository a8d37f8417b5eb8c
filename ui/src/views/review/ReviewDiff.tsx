// The review panel's right side: the files of the chosen branch or commit, each
// a header (status letter and path) that folds its coloured diff.
import { useState } from 'react';
import type { FileChange, RepoReview } from '../../store/types';
import { diffLines, diffLineTone, statusTone, type DiffLineTone, type StatusTone } from './diff_text';

const LINE_CLASSES: Record<DiffLineTone, string> = {
  added: 'diff-line tone-text-green',
  removed: 'diff-line tone-text-red',
  hunk: 'diff-line tone-text-blue',
  meta: 'diff-line muted',
  plain: 'diff-line',
};

const STATUS_CLASSES: Record<StatusTone, string> = {
  added: 'tone-text-green',
  removed: 'tone-text-red',
  modified: 'tone-text-yellow',
  other: 'muted',
};
import type { ReviewData } from './useReviewData';

function FileBlock({ file }: { file: FileChange }) {
  const [open, setOpen] = useState(true);
  return (
    <div className="diff-file">
      <button type="button" className="diff-file-header" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className={`diff-status ${STATUS_CLASSES[statusTone(file.status)]}`}>{file.status}</span>
        <span className="mono">{file.path}</span>
      </button>
      {open && (
        <pre className="diff-text" data-selectable>
          {diffLines(file.diff).map((line, index) => (
            // A blank line keeps its height.
            <div key={index} className={LINE_CLASSES[diffLineTone(line)]}>
              {line === '' ? ' ' : line}
            </div>
          ))}
        </pre>
      )}
    </div>
  );
}

function FileList({ files, empty }: { files: FileChange[]; empty: string }) {
  if (files.length === 0) return <p className="review-note">{empty}</p>;
  return (
    <>
      {files.map((file) => (
        <FileBlock key={file.path} file={file} />
      ))}
    </>
  );
}

export const reviewOf = (reviews: RepoReview[] | undefined, repo: string) => reviews?.find((entry) => entry.repo === repo);

// What the agent left in the worktree for git to find and the back end put aside.
function PutAsideNote({ review }: { review: RepoReview | undefined }) {
  if (review === undefined || review.putAsideCount === 0) return null;
  const more = review.putAsideCount - review.putAside.length;
  return (
    <div className="review-note" role="note" aria-label="Put aside">
      <p>Put aside, so that no git of yours runs it in the worktree; nothing of it is lost:</p>
      <ul>
        {review.putAside.map((entry) => (
          <li key={entry.storedAt}>
            <span className="mono">{entry.path}</span>: {entry.what}, now at{' '}
            <span className="mono" data-selectable>
              {entry.storedAt}
            </span>
          </li>
        ))}
        {more > 0 && <li>and {more} more</li>}
      </ul>
    </div>
  );
}

export function ReviewDiff({ reviews, selection, commitFiles }: Pick<ReviewData, 'reviews' | 'selection' | 'commitFiles'>) {
  if (selection === null) return reviews === undefined ? <p className="review-note">Loading diff…</p> : null;
  if (selection.kind === 'commit') {
    if (commitFiles === undefined) return <p className="review-note">Loading diff…</p>;
    // Keyed by the commit, so that every file of a newly chosen one starts open.
    return <FileList key={`${selection.repo}:${selection.sha}`} files={commitFiles} empty="This commit has no file changes." />;
  }
  if (reviews === undefined) return <p className="review-note">Loading diff…</p>;
  const review = reviewOf(reviews, selection.repo);
  return (
    <>
      <PutAsideNote review={review} />
      <FileList key={selection.repo} files={review?.files ?? []} empty="No changes in this repo's worktree." />
    </>
  );
}
