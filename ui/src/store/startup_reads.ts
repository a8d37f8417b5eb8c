// The reads the page's first paint needs, sent as soon as the page starts: the project
// list and, for the project the page was left in, its tasks, sub-tasks and labels. The
// entry sends them before the rest of the page has loaded, so that the back end
// answers while the page's script is still being evaluated; the store's start-up calls
// take the replies (see bridge/reads_ahead). They are sent once per page.
import { sendAhead } from '../bridge/reads_ahead';
import { loadSavedView } from './persist';

let sent: Promise<void> | null = null;

// Resolves when every read has answered.
export function sendStartupReads(): Promise<void> {
  sent ??= sendReads();
  return sent;
}

function sendReads(): Promise<void> {
  const { currentProjectId: projectId } = loadSavedView();
  const reads = [sendAhead('list_projects')];
  if (projectId !== null) {
    const args = { projectId };
    reads.push(
      sendAhead('list_task_summaries', args),
      sendAhead('list_all_subtask_summaries', args),
      sendAhead('list_labels', args),
    );
  }
  return Promise.all(reads).then(() => undefined);
}

// A page started afresh sends them again (tests).
export function resetStartupReads(): void {
  sent = null;
}
