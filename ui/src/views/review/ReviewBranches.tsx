// The review panel's left column: per repository its branch and base, the whole
// branch and each of its commits, any of which can be chosen for the diff.
import type { ReactNode } from 'react';
import type { RepoCommits } from '../../store/types';
import type { ReviewSelection } from './useReviewData';

interface ReviewBranchesProps {
  commits: RepoCommits[] | undefined;
  selection: ReviewSelection | null;
  onSelect(selection: ReviewSelection): void;
}

function isSelected(selection: ReviewSelection | null, choice: ReviewSelection): boolean {
  if (selection === null || selection.repo !== choice.repo || selection.kind !== choice.kind) return false;
  return selection.kind === 'full' || (choice.kind === 'commit' && selection.sha === choice.sha);
}

export function ReviewBranches({ commits, selection, onSelect }: ReviewBranchesProps) {
  if (commits === undefined) return <p className="review-note">Loading commits…</p>;
  if (commits.length === 0) return <p className="review-note">No worktrees for this task.</p>;

  const entry = (choice: ReviewSelection, content: ReactNode, title?: string) => (
    <button
      type="button"
      className={isSelected(selection, choice) ? 'review-entry selected' : 'review-entry'}
      aria-pressed={isSelected(selection, choice)}
      title={title}
      onClick={() => onSelect(choice)}
    >
      {content}
    </button>
  );

  return (
    <nav className="review-branches" aria-label="Branches and commits">
      {commits.map((repo) => (
        <div key={repo.repo} className="review-repo">
          <div className="review-repo-heading">
            <span className="review-repo-name">{repo.repo}</span>
            <span className="mono muted">
              {repo.branch} → {repo.base}
            </span>
          </div>
          {entry({ repo: repo.repo, kind: 'full' }, 'Full branch')}
          {repo.commits.length === 0 ? (
            <p className="review-note">{repo.hasUncommitted ? 'Uncommitted changes only' : 'No changes yet.'}</p>
          ) : (
            repo.commits.map((commit) => (
              <div key={commit.sha}>
                {entry(
                  { repo: repo.repo, kind: 'commit', sha: commit.sha },
                  <>
                    <span className="review-commit-line">
                      <span className="mono muted">{commit.shortSha}</span>
                      <span className="review-commit-subject">{commit.subject}</span>
                    </span>
                    <span className="review-commit-meta muted">
                      {commit.author} · {commit.relativeDate}
                    </span>
                  </>,
                  commit.subject,
                )}
              </div>
            ))
          )}
        </div>
      ))}
    </nav>
  );
}
