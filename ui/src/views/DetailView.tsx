// The main area in detail mode: the selected task. This frame holds the task's
// identity and the way back to the list; the full detail (editing, properties,
// activity, panels) grows inside it.
import { ArrowLeft } from 'lucide-react';
import { StateIcon } from '../components/icons';
import { Tip } from '../components/Tip';
import { useApp } from '../store/app_store';
import { selectProjectKey, selectSelectedTask } from '../store/selectors';
import { STATE_LABELS } from '../store/task_meta';
import { TaskKey } from './TaskBits';

export function DetailView() {
  const task = useApp(selectSelectedTask);
  const loading = useApp((state) => state.detailLoading);
  const projectKey = useApp(selectProjectKey);
  const selectTask = useApp((state) => state.selectTask);
  const back = () => selectTask(null);

  if (!task) {
    return (
      <div className="detail-missing">
        {loading ? (
          <p>Loading task…</p>
        ) : (
          <>
            <p>This task no longer exists.</p>
            <button type="button" className="button" onClick={back}>
              Back to list <kbd>Esc</kbd>
            </button>
          </>
        )}
      </div>
    );
  }
  return (
    <div className="detail-view">
      <header className="detail-header">
        <Tip label="Back to list">
          <button type="button" className="button ghost" aria-label="Back to list" onClick={back}>
            <ArrowLeft size={14} aria-hidden />
            <kbd>Esc</kbd>
          </button>
        </Tip>
        <TaskKey task={task} projectKey={projectKey} />
        <span className="state-pill">
          <StateIcon state={task.state} />
          {STATE_LABELS[task.state]}
        </span>
      </header>
      <h1 className="detail-title">{task.title}</h1>
    </div>
  );
}
