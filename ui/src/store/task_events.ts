// Subscriptions of one view to the events of one task: the terminal and the
// planning chat each follow their own task's stream, whatever else arrives.
import { listen, type Unlisten } from '../bridge';

export type TaskEventPayload = Record<string, unknown>;

export function listenForTask(channel: string, taskId: string, handler: (payload: TaskEventPayload) => void): Unlisten {
  return listen(channel, (payload) => {
    if (payload === null || typeof payload !== 'object') return;
    const fields = payload as TaskEventPayload;
    if (fields.taskId === taskId) handler(fields);
  });
}

// The text a payload carries under key, or "" when it carries none.
export const payloadText = (payload: TaskEventPayload, key: string): string =>
  typeof payload[key] === 'string' ? (payload[key] as string) : '';

// The text of a failed agent run's done event ("session://headless-done",
// "planning://done"): the agent's own error text and its exit status; null when
// the run succeeded.
export function runFailureText(payload: TaskEventPayload): string | null {
  if (payload.success !== false) return null;
  const status = typeof payload.exitCode === 'number' ? ` (exit status ${payload.exitCode})` : '';
  return `${payloadText(payload, 'error') || 'The agent failed'}${status}`;
}
