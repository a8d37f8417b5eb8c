// The sidebar's "Needs Attention" section: tasks with tool approvals waiting,
// then running agents that wait for permission without a queued request.
import { useApp } from '../store/app_store';
import { taskKey } from '../store/format';
import { memoSelector, selectProjectKey } from '../store/selectors';
import type { AppState } from '../store/state';
import type { TaskSummary } from '../store/types';

interface AttentionEntries {
  approvals: { taskId: string; task: TaskSummary | undefined }[];
  waiting: TaskSummary[];
}

// One approval entry per task, in the order of each task's first request.
function attentionEntries(state: Pick<AppState, 'pendingApprovals' | 'tasks'>): AttentionEntries {
  const approvalTaskIds = [...new Set(state.pendingApprovals.map((request) => request.taskId))];
  return {
    approvals: approvalTaskIds.map((taskId) => ({ taskId, task: state.tasks.find((task) => task.id === taskId) })),
    waiting: state.tasks.filter(
      (task) => task.session?.waitingForPermission === true && !approvalTaskIds.includes(task.id),
    ),
  };
}

// Drawn again only when its entries change, not with every edit of a task elsewhere.
const selectAttentionEntries = memoSelector((state) => [state.pendingApprovals, state.tasks], attentionEntries, true);

export function NeedsAttention() {
  const projectKey = useApp(selectProjectKey);
  const selectTask = useApp((state) => state.selectTask);
  const openApprovalDialog = useApp((state) => state.openApprovalDialog);
  const { approvals, waiting } = useApp(selectAttentionEntries);
  const count = approvals.length + waiting.length;
  if (count === 0) return null;
  return (
    <section className="sidebar-section sidebar-attention" aria-label="Needs Attention">
      <h2 className="sidebar-heading">Needs Attention ({count})</h2>
      <ul className="attention-list">
        {approvals.map(({ taskId, task }) => (
          <li key={`approval:${taskId}`}>
            <button type="button" className="attention-entry" onClick={openApprovalDialog}>
              <span className="attention-dot tone-amber pulsing" aria-hidden />
              <span className="task-key">{task ? taskKey(projectKey, task) : `${projectKey}-?`}</span>
              <span className="attention-word">Approve</span>
              <span className="attention-title">{task?.title ?? 'Unknown task'}</span>
            </button>
          </li>
        ))}
        {waiting.map((task) => (
          <li key={`waiting:${task.id}`}>
            <button type="button" className="attention-entry" onClick={() => selectTask(task.id)}>
              <span className="attention-dot tone-red pulsing" aria-hidden />
              <span className="task-key">{taskKey(projectKey, task)}</span>
              <span className="attention-title">{task.title}</span>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
