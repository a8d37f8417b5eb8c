// Desktop notifications about agent activity, shown through the web view's
// notification interface once the page holds the permission, a burst of one kind
// grouped (see raise). The permission is settled once at start-up; a denied or
// failed permission silences them all.
import { notificationPermission, requestNotificationPermission } from '../bridge';

let permitted = false;

// Settles the permission flag for the life of the page.
export async function setupNotificationPermission(): Promise<void> {
  const api = globalThis.Notification;
  try {
    if (!api) {
      permitted = false;
    } else if (api.permission !== 'default') {
      permitted = api.permission === 'granted';
    } else {
      permitted = await notificationPermission();
    }
    if (!permitted && api) permitted = await requestNotificationPermission();
  } catch {
    permitted = false;
  }
}

// Tests start each case with the permission taken away and no burst under way.
export function resetNotificationPermission(): void {
  permitted = false;
  for (const burst of bursts.values()) if (burst.quiet !== null) clearTimeout(burst.quiet);
  bursts.clear();
}

export function notify(title: string, body: string): void {
  if (!permitted) return;
  try {
    new Notification(title, { body });
  } catch (error) {
    console.error('Failed to send notification:', error);
  }
}

// Notifications come in bursts: one pull can move a thousand tasks at once, and many
// agents can finish within moments. Of each kind, the first few of a burst are shown
// one by one and the rest as one summary that says how many; a burst known whole at
// once (one pull) past a few is shown as its summary alone. A burst of a kind ends
// once none of that kind has come for a while.
const FEW = 3;
const BURST_QUIET_MS = 2_000;

interface Kind {
  title: string;
  // The summary's body, given "12" or "12 more".
  summary(count: string): string;
}

interface Burst {
  shown: number;
  held: number;
  quiet: ReturnType<typeof setTimeout> | null;
}

const bursts = new Map<string, Burst>();
const counted = (count: number) => count.toLocaleString('en-US');

function raise(kind: Kind, bodies: readonly string[]): void {
  if (!permitted || bodies.length === 0) return;
  const burst = bursts.get(kind.title) ?? { shown: 0, held: 0, quiet: null };
  if (burst.quiet !== null) clearTimeout(burst.quiet);
  if (burst.shown === 0 && bodies.length > FEW) {
    notify(kind.title, kind.summary(counted(bodies.length)));
    burst.shown = FEW;
  } else {
    for (const body of bodies) {
      if (burst.shown < FEW) {
        notify(kind.title, body);
        burst.shown += 1;
      } else {
        burst.held += 1;
      }
    }
  }
  burst.quiet = setTimeout(() => endBurst(kind), BURST_QUIET_MS);
  bursts.set(kind.title, burst);
}

function endBurst(kind: Kind): void {
  const burst = bursts.get(kind.title);
  bursts.delete(kind.title);
  if (burst && burst.held > 0) notify(kind.title, kind.summary(`${counted(burst.held)} more`));
}

const quoted = (title: string) => `"${title}"`;

const KINDS = {
  sessionComplete: { title: 'Agent Session Complete', summary: (n) => `${n} agent sessions have finished working.` },
  needsAttention: { title: 'Task Needs Attention', summary: (n) => `${n} tasks need attention.` },
  readyForReview: { title: 'Ready for Review', summary: (n) => `${n} tasks are ready for your review.` },
  aiReviewComplete: { title: 'AI Review Complete', summary: (n) => `Review comments added to ${n} tasks.` },
  waitingForPermission: { title: 'Agent Waiting for Permission', summary: (n) => `${n} agents need your response to continue.` },
  subtasksGenerated: { title: 'Sub-tasks Generated', summary: (n) => `New sub-tasks added to ${n} tasks.` },
  questionAnswered: { title: 'Question Answered', summary: (n) => `Answers were added to ${n} tasks.` },
} satisfies Record<string, Kind>;

// The seven notifications, by the event that raises them.
export const notifications = {
  sessionComplete: (title: string) => raise(KINDS.sessionComplete, [`${quoted(title)} has finished working.`]),
  // Every task one change (a pull) moved to needs_attention, at once.
  needAttention: (tasks: readonly { title: string; reason: string | null }[]) =>
    raise(
      KINDS.needsAttention,
      tasks.map(({ title, reason }) => `${quoted(title)}: ${reason || 'Action required'}`),
    ),
  readyForReview: (title: string) => raise(KINDS.readyForReview, [`${quoted(title)} is ready for your review.`]),
  aiReviewComplete: (title: string) => raise(KINDS.aiReviewComplete, [`Review comments added to ${quoted(title)}.`]),
  // A task that is not among the open project's top-level tasks is "An agent".
  waitingForPermission: (title: string | null) =>
    raise(KINDS.waitingForPermission, [`${title === null ? 'An agent' : quoted(title)} needs your response to continue.`]),
  subtasksGenerated: (title: string) => raise(KINDS.subtasksGenerated, [`New sub-tasks added to ${quoted(title)}.`]),
  questionAnswered: (title: string) => raise(KINDS.questionAnswered, [`An answer was added to ${quoted(title)}.`]),
};
