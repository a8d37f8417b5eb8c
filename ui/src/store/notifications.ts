// Desktop notifications about agent activity, shown through the web view's
// notification interface once the page holds the permission. The permission is
// settled once at start-up; a denied or failed permission silences them all.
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

// Tests start each case with the permission taken away.
export function resetNotificationPermission(): void {
  permitted = false;
}

export function notify(title: string, body: string): void {
  if (!permitted) return;
  try {
    new Notification(title, { body });
  } catch (error) {
    console.error('Failed to send notification:', error);
  }
}

const quoted = (title: string) => `"${title}"`;

// The seven notifications, by the event that raises them.
export const notifications = {
  sessionComplete: (title: string) => notify('Agent Session Complete', `${quoted(title)} has finished working.`),
  needsAttention: (title: string, reason: string | null) =>
    notify('Task Needs Attention', `${quoted(title)}: ${reason || 'Action required'}`),
  readyForReview: (title: string) => notify('Ready for Review', `${quoted(title)} is ready for your review.`),
  aiReviewComplete: (title: string) => notify('AI Review Complete', `Review comments added to ${quoted(title)}.`),
  // A task that is not among the open project's top-level tasks is "An agent".
  waitingForPermission: (title: string | null) =>
    notify('Agent Waiting for Permission', `${title === null ? 'An agent' : quoted(title)} needs your response to continue.`),
  subtasksGenerated: (title: string) => notify('Sub-tasks Generated', `New sub-tasks added to ${quoted(title)}.`),
  questionAnswered: (title: string) => notify('Question Answered', `An answer was added to ${quoted(title)}.`),
};
