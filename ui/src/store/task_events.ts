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
