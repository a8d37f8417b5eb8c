// Subscriptions of one view to the events of one task: the terminal and the
// planning chat each follow their own task's stream, whatever else arrives.
import { listen, type PageEventName, type PageEvents, type Unlisten } from '../bridge';
import type { HeadlessRunDone, PlanningDone } from '../bridge/records';

// The payload of any of the page's channels.
export type TaskEventPayload = PageEvents[PageEventName];

// The channels whose payload names one task.
type TaskChannel = { [K in PageEventName]: PageEvents[K] extends { taskId: string } ? K : never }[PageEventName];

export function listenForTask<K extends TaskChannel>(
  channel: K,
  taskId: string,
  handler: (payload: PageEvents[K]) => void,
): Unlisten {
  return listen(channel, (payload) => {
    if (payload.taskId === taskId) handler(payload);
  });
}

// The text of a failed agent run's done event ("session://headless-done",
// "planning://done"): the agent's own error text and its exit status; null when
// the run succeeded. A field left out reads as a success and as no text.
export function runFailureText(payload: HeadlessRunDone | PlanningDone): string | null {
  if (payload.success !== false) return null;
  const status = typeof payload.exitCode === 'number' ? ` (exit status ${payload.exitCode})` : '';
  return `${(typeof payload.error === 'string' && payload.error) || 'The agent failed'}${status}`;
}
