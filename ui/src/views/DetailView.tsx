// The main area in detail mode: the selected task, with its header, a scrolling
// body (title, banners, description, code references, sub-tasks, activity and
// the comment box) and the properties panel at the right.
import { useEffect } from 'react';
import { useApp } from '../store/app_store';
import { selectProjectKey, selectSelectedTask } from '../store/selectors';
import { ActivityTimeline } from './detail/ActivityTimeline';
import { CodeRefSection } from './detail/CodeRefSection';
import { CommentBox } from './detail/CommentBox';
import { DescriptionSection } from './detail/DescriptionSection';
import { DetailBanners } from './detail/DetailBanners';
import { DetailHeader } from './detail/DetailHeader';
import { PropertiesPanel } from './detail/PropertiesPanel';
import { SubtaskSection } from './detail/SubtaskSection';
import { TitleField } from './detail/TitleField';
import { PlanningPanel } from './planning/PlanningPanel';
import { isReviewPanelShown, ReviewPanel } from './review/ReviewPanel';
import { TerminalPanel } from './terminal/TerminalPanel';

export function DetailView() {
  const task = useApp(selectSelectedTask);
  const loading = useApp((state) => state.detailLoading);
  const projectKey = useApp(selectProjectKey);
  const selectTask = useApp((state) => state.selectTask);
  const fetchTaskUsage = useApp((state) => state.fetchTaskUsage);
  const taskId = task?.id ?? null;
  const hasSession = task?.session != null;
  const sessionRuns = task?.session?.running === true;
  const planningOpen = useApp((state) => state.planningOpen);
  const reviewShown = useApp((state) => task !== null && isReviewPanelShown(task, state));

  useEffect(() => {
    if (taskId !== null && hasSession) void fetchTaskUsage(taskId);
  }, [taskId, hasSession, fetchTaskUsage]);

  if (!task) {
    return (
      <div className="detail-missing">
        {loading ? (
          <p>Loading task…</p>
        ) : (
          <>
            <p>This task no longer exists.</p>
            <button type="button" className="button" onClick={() => selectTask(null)}>
              Back to list <kbd>Esc</kbd>
            </button>
          </>
        )}
      </div>
    );
  }
  return (
    <div className="detail-view">
      <DetailHeader task={task} projectKey={projectKey} />
      <div className="detail-columns">
        <div className="detail-body" aria-label="Task detail" role="region">
          <TitleField task={task} />
          <DetailBanners task={task} />
          <DescriptionSection task={task} />
          <CodeRefSection task={task} />
          <SubtaskSection task={task} projectKey={projectKey} />
          <ActivityTimeline taskId={task.id} />
          <CommentBox task={task} />
        </div>
        <PropertiesPanel task={task} projectKey={projectKey} />
      </div>
      {/* The bottom panel: the terminal and planning panels take precedence over the review. */}
      {sessionRuns ? <TerminalPanel task={task} /> : planningOpen ? <PlanningPanel task={task} /> : reviewShown && <ReviewPanel task={task} />}
    </div>
  );
}
