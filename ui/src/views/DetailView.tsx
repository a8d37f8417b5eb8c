// The main area in detail mode: the selected task, with its header, a scrolling
// body (title, banners, description, code references, sub-tasks, activity and
// the comment box) and the properties panel at the right. Each part subscribes to
// the fields of the task it shows (useTaskFields), so an edit redraws only the
// parts whose fields it changed.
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

// The bottom panel: the terminal and planning panels take precedence over the review.
// Each panel shows the whole task, so it is drawn again with every new copy of it.
function BottomPanel() {
  const task = useApp(selectSelectedTask);
  const planningOpen = useApp((state) => state.planningOpen);
  const reviewShown = useApp((state) => task !== null && isReviewPanelShown(task, state));
  if (!task) return null;
  if (task.session?.running) return <TerminalPanel task={task} />;
  if (planningOpen) return <PlanningPanel task={task} />;
  return reviewShown ? <ReviewPanel task={task} /> : null;
}

export function DetailView() {
  const taskId = useApp((state) => selectSelectedTask(state)?.id ?? null);
  const hasSession = useApp((state) => selectSelectedTask(state)?.session != null);
  const loading = useApp((state) => state.detailLoading);
  const projectKey = useApp(selectProjectKey);
  const selectTask = useApp((state) => state.selectTask);
  const fetchTaskUsage = useApp((state) => state.fetchTaskUsage);

  useEffect(() => {
    if (taskId !== null && hasSession) void fetchTaskUsage(taskId);
  }, [taskId, hasSession, fetchTaskUsage]);

  if (taskId === null) {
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
      <DetailHeader projectKey={projectKey} />
      <div className="detail-columns">
        <div className="detail-body" aria-label="Task detail" role="region">
          <TitleField />
          <DetailBanners />
          <DescriptionSection />
          <CodeRefSection />
          <SubtaskSection projectKey={projectKey} />
          <ActivityTimeline taskId={taskId} />
          <CommentBox />
        </div>
        <PropertiesPanel projectKey={projectKey} />
      </div>
      <BottomPanel />
    </div>
  );
}
