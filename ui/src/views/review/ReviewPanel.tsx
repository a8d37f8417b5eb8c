// The review panel at the bottom of the task detail: the task's branches and
// commits, the diff of a whole branch or of one commit, review comments, and the
// actions that finish the work (request changes, AI review or fix, rebase,
// merge, pull request). Failed actions show in the error banner and end busy.
import { ChevronDown, ChevronUp, LoaderCircle, Wand2 } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { IconButton } from '../../components/IconButton';
import { Tip } from '../../components/Tip';
import { useDragResize } from '../../components/useDragResize';
import { getAppStore, useApp } from '../../store/app_store';
import { openExternalLink } from '../../store/open_link';
import type { AppState } from '../../store/state';
import type { RebaseResult, Task } from '../../store/types';
import { filesChangedText } from './diff_text';
import { ActionButton, headerActions, type ActionSpec, type BusyAction } from './ReviewActions';
import { ReviewBranches } from './ReviewBranches';
import { ReviewDiff, reviewOf } from './ReviewDiff';
import { useReviewData, type ReviewData } from './useReviewData';
import { isSendChord } from '../../components/field_keys';
import { keyHint } from '../../keyboard/key_hints';

const MIN_HEIGHT = 200;
const MAX_HEIGHT = 800;

// The panel is shown when no session runs, the planning chat is closed, and the
// branch has work on it or the task waits on a review.
export function isReviewPanelShown(task: Task, state: Pick<AppState, 'planningOpen' | 'reviewAvailable'>): boolean {
  if (task.session?.running || state.planningOpen) return false;
  return state.reviewAvailable[task.id] === true || task.state === 'in_review' || task.state === 'changes_requested';
}

function filesChanged({ reviews, selection, commitFiles }: ReviewData): string | null {
  if (selection?.kind === 'commit') return filesChangedText(commitFiles?.length ?? 0);
  if (reviews === undefined) return 'loading…';
  if (selection === null) return null;
  return filesChangedText(reviewOf(reviews, selection.repo)?.files.length ?? 0);
}

function Banner({ tone, title, children }: { tone: string; title?: string; children?: ReactNode }) {
  return (
    <div className={`review-banner ${tone}`} role="status">
      {title && <strong>{title}</strong>}
      {children}
    </div>
  );
}

function RebaseBanner({ result, rebaseWithAi, busy }: { result: RebaseResult; rebaseWithAi: ActionSpec; busy: BusyAction | null }) {
  const troubled = result.repos.filter((repo) => repo.status === 'conflict' || repo.status === 'blocked');
  return (
    <Banner tone={result.ok ? 'tone-success' : 'tone-failure'}>
      <span>{result.message}</span>
      {!result.ok && (
        <>
          <ul className="review-rebase-repos">
            {troubled.map((repo) => (
              <li key={repo.repo}>
                {repo.repo}: {repo.detail}
              </li>
            ))}
          </ul>
          <div>
            <ActionButton spec={rebaseWithAi} busy={busy} />
          </div>
        </>
      )}
    </Banner>
  );
}

function ReviewComment({ taskId }: { taskId: string }) {
  const addReviewComment = useApp((state) => state.addReviewComment);
  const [text, setText] = useState('');
  const body = text.trim();
  const send = () => {
    if (body === '') return;
    setText('');
    void addReviewComment(taskId, body, null, null);
  };
  return (
    <div className="review-comment">
      <textarea
        className="text-input"
        aria-label="Review comment"
        rows={2}
        placeholder={`Leave a review comment…  (${keyHint('Mod+Enter')} to send)`}
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (isSendChord(event)) {
            event.preventDefault();
            send();
          }
        }}
      />
      <button type="button" className="button small" disabled={body === ''} onClick={send}>
        Comment
      </button>
    </div>
  );
}

interface KeptRebase {
  taskId: string;
  result: RebaseResult;
}

function OpenReviewPanel({ task, collapse }: { task: Task; collapse(): void }) {
  const store = getAppStore().getState();
  const reviewHeight = useApp((state) => state.reviewHeight);
  const setReviewHeight = useApp((state) => state.setReviewHeight);
  const aiReviewing = useApp((state) => state.aiReviewing[task.id] === true);
  const progress = useApp((state) => state.gitProgress[task.id]);
  const resize = useDragResize(reviewHeight, { min: MIN_HEIGHT, max: MAX_HEIGHT, sign: -1, axis: 'y' }, setReviewHeight);
  const [busy, setBusy] = useState<BusyAction | null>(null);
  const [rebase, setRebase] = useState<KeptRebase | null>(null);
  const [reloads, setReloads] = useState(0);

  // A rebase result belongs to its task: showing another task drops it.
  useEffect(() => setRebase((kept) => (kept && kept.taskId !== task.id ? null : kept)), [task.id]);
  const kept = rebase?.taskId === task.id ? rebase.result : null;
  const data = useReviewData(task.id, `${task.updatedAt}|${rebase?.taskId ?? ''}|${reloads}`);

  const sessionRuns = task.session?.running === true;
  const reviewing = aiReviewing || sessionRuns;

  async function run(action: BusyAction, work: () => Promise<unknown>): Promise<void> {
    setBusy(action);
    try {
      await work();
    } finally {
      setBusy(null);
    }
  }

  const actions = headerActions(
    task,
    { sessionRuns, reviewing, upToDate: kept !== null && kept.repos.length > 0 && kept.repos.every((repo) => repo.status === 'up_to_date') },
    {
      run,
      viewPr: (url) => openExternalLink(url),
      createPr: () => store.createGithubPr(task.id),
      async rebase() {
        const result = await store.rebaseTask(task.id);
        if (result) setRebase({ taskId: task.id, result });
        setReloads((count) => count + 1);
      },
      aiReview: () => store.runAiReview(task.id),
      aiFix: () => store.requestAiFix(task.id),
      requestChanges: () => store.requestChanges(task.id),
      merge: () => store.mergeTask(task.id),
    },
  );
  const rebaseWithAi: ActionSpec = {
    id: 'rebaseAi',
    label: 'Rebase with AI',
    busyLabel: 'Rebasing with AI...',
    tooltip: 'Start an agent session that rebases onto the base branch and resolves the conflicts',
    icon: Wand2,
    shown: true,
    disabled: sessionRuns,
    run: () =>
      run('rebaseAi', async () => {
        await store.rebaseWithAi(task.id);
        setRebase(null);
      }),
  };
  const gitWork = busy === 'merge' ? 'merge' : busy === 'rebase' ? 'rebase' : null;
  const count = filesChanged(data);

  return (
    <section className="review-panel" aria-label="Review" style={{ height: resize.size }}>
      <Tip label="Drag to resize review panel">
        <div className="resize-handle horizontal" role="separator" aria-orientation="horizontal" aria-label="Resize review panel" onPointerDown={resize.onPointerDown} />
      </Tip>
      <header className="review-header">
        <strong>Review</strong>
        {count !== null && <span className="muted">{count}</span>}
        <span className="header-spacer" />
        <div className="review-actions">
          {actions
            .filter((spec) => spec.shown)
            .map((spec) => (
              <ActionButton key={spec.id} spec={spec} busy={busy} />
            ))}
        </div>
        <IconButton label="Collapse review panel" onClick={collapse}>
          <ChevronDown size={14} aria-hidden />
        </IconButton>
      </header>
      {reviewing && (
        <Banner tone="tone-info" title="Reviewing with AI">
          <LoaderCircle size={13} className="activity-spinner tone-blue" aria-hidden />
          <span>Generating review comments. This may take a few moments.</span>
        </Banner>
      )}
      {gitWork && (
        <Banner tone="tone-info" title={gitWork === 'merge' ? 'Merging' : 'Rebasing'}>
          <span>{progress ?? (gitWork === 'merge' ? 'Preparing to merge…' : 'Preparing to rebase…')}</span>
        </Banner>
      )}
      {kept && <RebaseBanner result={kept} rebaseWithAi={rebaseWithAi} busy={busy} />}
      <div className="review-columns">
        <div className="review-left">
          <ReviewBranches commits={data.commits} selection={data.selection} onSelect={data.select} />
        </div>
        <div className="review-right" aria-label="Diff" role="region">
          <ReviewDiff reviews={data.reviews} selection={data.selection} commitFiles={data.commitFiles} />
        </div>
      </div>
      <ReviewComment taskId={task.id} />
    </section>
  );
}

export function ReviewPanel({ task }: { task: Task }) {
  const collapsed = useApp((state) => state.reviewCollapsed);
  const toggleReviewCollapsed = useApp((state) => state.toggleReviewCollapsed);
  if (!collapsed) return <OpenReviewPanel task={task} collapse={toggleReviewCollapsed} />;
  return (
    <section className="review-panel collapsed" aria-label="Review">
      <strong>Review</strong>
      <span className="header-spacer" />
      <IconButton label="Expand review panel" onClick={toggleReviewCollapsed}>
        <ChevronUp size={14} aria-hidden />
      </IconButton>
    </section>
  );
}
