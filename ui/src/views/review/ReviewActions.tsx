// The buttons that finish a task's work from the review panel. One action runs at
// a time: while it runs every button is disabled and the running one shows a
// spinner and its busy label.
import type { LucideIcon } from 'lucide-react';
import { ExternalLink, GitMerge, GitPullRequest, LoaderCircle, MessageSquareWarning, RefreshCw, Sparkles, Wrench } from 'lucide-react';
import { Tip } from '../../components/Tip';
import type { Task } from '../../store/types';

export type BusyAction = 'requestChanges' | 'merge' | 'createPr' | 'rebase' | 'rebaseAi' | 'aiReview' | 'aiFix';

export interface ActionSpec {
  id: BusyAction | 'viewPr';
  label: string;
  busyLabel?: string;
  tooltip?: string;
  icon: LucideIcon;
  shown: boolean;
  // Disabled for a reason of its own, besides another action running.
  disabled?: boolean;
  // Shows its busy look for a reason of its own (an AI review running elsewhere).
  looksBusy?: boolean;
  primary?: boolean;
  run(): unknown;
}

export function ActionButton({ spec, busy }: { spec: ActionSpec; busy: BusyAction | null }) {
  const running = busy === spec.id || spec.looksBusy === true;
  const Icon = running ? LoaderCircle : spec.icon;
  const button = (
    <button
      type="button"
      className={spec.primary ? 'button small primary' : 'button small'}
      disabled={busy !== null || spec.disabled === true}
      onClick={() => void spec.run()}
    >
      <Icon size={13} className={running ? 'activity-spinner' : undefined} aria-hidden />
      {running && spec.busyLabel ? spec.busyLabel : spec.label}
    </button>
  );
  return spec.tooltip ? <Tip label={spec.tooltip}>{button}</Tip> : button;
}

interface ReviewActionHandlers {
  run(action: BusyAction, work: () => Promise<unknown>): Promise<void>;
  viewPr(url: string): void;
  createPr(): Promise<unknown>;
  rebase(): Promise<unknown>;
  aiReview(): Promise<unknown>;
  aiFix(): Promise<unknown>;
  requestChanges(): Promise<unknown>;
  merge(): Promise<unknown>;
}

export interface ReviewActionState {
  sessionRuns: boolean;
  reviewing: boolean;
  // The kept rebase of this task found every repository up to date.
  upToDate: boolean;
}

// The header's buttons in their order, with when each is shown and disabled.
export function headerActions(task: Task, state: ReviewActionState, on: ReviewActionHandlers): ActionSpec[] {
  const lastPr = task.pullRequests.at(-1);
  return [
    {
      id: 'viewPr',
      label: 'View PR',
      tooltip: lastPr ? `View PR #${lastPr.number} on GitHub` : undefined,
      icon: ExternalLink,
      shown: lastPr !== undefined,
      run: () => lastPr && on.viewPr(lastPr.url),
    },
    {
      id: 'createPr',
      label: 'Create PR',
      busyLabel: 'Creating PR...',
      tooltip: 'Push the branch and open a GitHub pull request',
      icon: GitPullRequest,
      shown: lastPr === undefined,
      disabled: state.sessionRuns,
      run: () => on.run('createPr', on.createPr),
    },
    {
      id: 'rebase',
      label: 'Rebase',
      busyLabel: 'Rebasing...',
      tooltip: 'Preview rebase status before merging (merge also rebases automatically)',
      icon: RefreshCw,
      shown: true,
      disabled: state.upToDate,
      run: () => on.run('rebase', on.rebase),
    },
    {
      id: 'aiReview',
      label: 'AI review',
      busyLabel: 'Reviewing...',
      icon: Sparkles,
      shown: true,
      disabled: state.reviewing,
      looksBusy: state.reviewing,
      run: () => on.run('aiReview', on.aiReview),
    },
    {
      id: 'aiFix',
      label: 'AI fix',
      busyLabel: 'AI fix...',
      icon: Wrench,
      shown: task.state === 'changes_requested',
      run: () => on.run('aiFix', on.aiFix),
    },
    {
      id: 'requestChanges',
      label: 'Request changes',
      busyLabel: 'Requesting...',
      icon: MessageSquareWarning,
      shown: task.state === 'in_review',
      run: () => on.run('requestChanges', on.requestChanges),
    },
    {
      id: 'merge',
      label: 'Merge',
      busyLabel: 'Merging...',
      tooltip: 'Rebase onto latest base branch, then merge',
      icon: GitMerge,
      shown: task.state === 'in_review',
      primary: true,
      run: () => on.run('merge', on.merge),
    },
  ];
}
