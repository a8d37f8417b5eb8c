// What the task asks of the user or has produced: the needs-attention banner,
// its pull requests and its merge records.
import { Check, GitMerge, GitPullRequest, RotateCcw, TriangleAlert } from 'lucide-react';
import { Tip } from '../../components/Tip';
import type { ReactNode } from 'react';
import { useCopyFeedback } from '../../components/useCopyFeedback';
import { useApp } from '../../store/app_store';
import { openExternalLink } from '../../store/open_link';
import type { MergeRecord, Task } from '../../store/types';
import { useTaskFields } from './useTaskFields';

const PAUSED_TEXT = 'This task was paused and needs you to take a look.';

function Banner({ label, tone, icon, title, children }: { label: string; tone: string; icon: ReactNode; title: string; children: ReactNode }) {
  return (
    <section className={`detail-banner ${tone}`} aria-label={label}>
      {icon}
      <div className="banner-text">
        <strong>{title}</strong>
        {children}
      </div>
    </section>
  );
}

function NeedsAttentionBanner({ task }: { task: Pick<Task, 'id' | 'attentionReason' | 'session'> }) {
  const resumeTask = useApp((state) => state.resumeTask);
  return (
    <Banner label="Needs attention" tone="tone-attention" icon={<TriangleAlert size={14} aria-hidden />} title="Needs attention">
      <p data-selectable>{task.attentionReason || PAUSED_TEXT}</p>
      {task.session && !task.session.running && (
        <button type="button" className="button small banner-action" onClick={() => void resumeTask(task.id)}>
          <RotateCcw size={13} aria-hidden />
          Resume
        </button>
      )}
    </Banner>
  );
}

function PullRequestBanner({ pullRequests }: Pick<Task, 'pullRequests'>) {
  const count = pullRequests.length;
  return (
    <Banner label="Pull requests" tone="tone-info" icon={<GitPullRequest size={14} aria-hidden />} title={count > 1 ? 'Pull requests' : 'Pull request'}>
      <ul className="banner-list">
        {pullRequests.map((request) => (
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
    </Banner>
  );
}

function MergeHash({ record }: { record: MergeRecord }) {
  const { copied, copy } = useCopyFeedback('Failed to copy commit hash:');
  return (
    <Tip label={copied ? 'Copied!' : `${record.sha} · Click to copy`} shown={copied}>
      <button type="button" className="link-button mono" onClick={() => void copy(record.sha)}>
        {copied && <Check size={12} aria-hidden />}
        {record.shortSha}
      </button>
    </Tip>
  );
}

function MergedBanner({ mergeCommits }: Pick<Task, 'mergeCommits'>) {
  const count = mergeCommits.length;
  return (
    <Banner label="Merged" tone="tone-success" icon={<GitMerge size={14} aria-hidden />} title={count > 1 ? `Merged · ${count} repos` : 'Merged'}>
      <ul className="banner-list">
        {mergeCommits.map((record) => (
          <li key={`${record.repo}:${record.sha}`}>
            <span>{record.repo}</span>
            <MergeHash record={record} />
            <span className="muted">{record.fastForward ? 'fast-forward' : 'merge commit'}</span>
          </li>
        ))}
      </ul>
    </Banner>
  );
}

export function DetailBanners() {
  const task = useTaskFields('id', 'state', 'attentionReason', 'session', 'pullRequests', 'mergeCommits');
  return (
    <>
      {task.state === 'needs_attention' && <NeedsAttentionBanner task={task} />}
      {task.pullRequests.length > 0 && <PullRequestBanner pullRequests={task.pullRequests} />}
      {task.mergeCommits.length > 0 && <MergedBanner mergeCommits={task.mergeCommits} />}
    </>
  );
}
