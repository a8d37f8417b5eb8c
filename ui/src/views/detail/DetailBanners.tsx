// What the task asks of the user or has produced: the needs-attention banner,
// its pull requests and its merge records.
import { Check, GitMerge, GitPullRequest, RotateCcw, TriangleAlert } from 'lucide-react';
import { Tip } from '../../components/Tip';
import { useCopyFeedback } from '../../components/useCopyFeedback';
import { useApp } from '../../store/app_store';
import { openExternalLink } from '../../store/open_link';
import type { MergeRecord, Task } from '../../store/types';

const PAUSED_TEXT = 'This task was paused and needs you to take a look.';

function NeedsAttentionBanner({ task }: { task: Task }) {
  const resumeTask = useApp((state) => state.resumeTask);
  return (
    <section className="detail-banner tone-attention" aria-label="Needs attention">
      <TriangleAlert size={14} aria-hidden />
      <div className="banner-text">
        <strong>Needs attention</strong>
        <p data-selectable>{task.attentionReason || PAUSED_TEXT}</p>
      </div>
      {task.session && !task.session.running && (
        <button type="button" className="button small" onClick={() => void resumeTask(task.id)}>
          <RotateCcw size={13} aria-hidden />
          Resume
        </button>
      )}
    </section>
  );
}

function PullRequestBanner({ task }: { task: Task }) {
  const count = task.pullRequests.length;
  return (
    <section className="detail-banner tone-info" aria-label="Pull requests">
      <GitPullRequest size={14} aria-hidden />
      <div className="banner-text">
        <strong>{count > 1 ? 'Pull requests' : 'Pull request'}</strong>
        <ul className="banner-list">
          {task.pullRequests.map((request) => (
            <li key={request.url}>
              <span>{request.repo}</span>
              <Tip label="Open PR on GitHub">
                <button type="button" className="link-button" onClick={() => openExternalLink(request.url)}>
                  #{request.number}
                </button>
              </Tip>
            </li>
          ))}
        </ul>
      </div>
    </section>
  );
}

function MergeHash({ record }: { record: MergeRecord }) {
  const { copied, copy } = useCopyFeedback('Failed to copy commit hash:');
  return (
    <Tip label={copied ? 'Copied!' : `${record.sha} · Click to copy`}>
      <button type="button" className="link-button mono" onClick={() => void copy(record.sha)}>
        {copied && <Check size={12} aria-hidden />}
        {record.shortSha}
      </button>
    </Tip>
  );
}

function MergedBanner({ task }: { task: Task }) {
  const count = task.mergeCommits.length;
  return (
    <section className="detail-banner tone-success" aria-label="Merged">
      <GitMerge size={14} aria-hidden />
      <div className="banner-text">
        <strong>{count > 1 ? `Merged · ${count} repos` : 'Merged'}</strong>
        <ul className="banner-list">
          {task.mergeCommits.map((record) => (
            <li key={`${record.repo}:${record.sha}`}>
              <span>{record.repo}</span>
              <MergeHash record={record} />
              <span className="muted">{record.fastForward ? 'fast-forward' : 'merge commit'}</span>
            </li>
          ))}
        </ul>
      </div>
    </section>
  );
}

export function DetailBanners({ task }: { task: Task }) {
  return (
    <>
      {task.state === 'needs_attention' && <NeedsAttentionBanner task={task} />}
      {task.pullRequests.length > 0 && <PullRequestBanner task={task} />}
      {task.mergeCommits.length > 0 && <MergedBanner task={task} />}
    </>
  );
}
