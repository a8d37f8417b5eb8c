// The task's sub-tasks: full tasks of their own, listed with their state and
// key, and a small entry that creates one under this task.
import { Info, Plus } from 'lucide-react';
import { useRef, useState, type KeyboardEvent } from 'react';
import { IconButton } from '../../components/IconButton';
import { StateIcon } from '../../components/icons';
import { Tip } from '../../components/Tip';
import { useApp } from '../../store/app_store';
import { taskKey } from '../../store/format';
import { useTaskFields } from './useTaskFields';

const SUBTASKS_NOTE =
  "Sub-tasks are full tasks, not checklist items. Each has its own status and is worked by its own session — you Start them yourself; this parent won't run them for you.";
const NO_SUBTASKS = "No sub-tasks yet. Sub-tasks are full tasks you start on their own — the parent won't run them for you.";

export function SubtaskSection({ projectKey }: { projectKey: string }) {
  const task = useTaskFields('id');
  const subtasks = useApp((state) => state.detailSubtasks);
  const createTask = useApp((state) => state.createTask);
  const selectTask = useApp((state) => state.selectTask);
  const [adding, setAdding] = useState(false);
  const [title, setTitle] = useState('');
  // Closing removes the focused entry, which may report one more blur: it finishes once.
  const entryOpen = useRef(false);

  function openEntry() {
    entryOpen.current = true;
    setAdding(true);
  }

  // The entry empties and closes before the sub-task is asked for.
  function finish(create: boolean) {
    if (!entryOpen.current) return;
    entryOpen.current = false;
    const trimmed = title.trim();
    setTitle('');
    setAdding(false);
    if (create && trimmed !== '') void createTask(trimmed, task.id);
  }

  function handleKey(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === 'Enter' && !event.nativeEvent.isComposing) {
      event.preventDefault();
      finish(true);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      finish(false);
    }
  }

  return (
    <section className="detail-section" aria-label="Sub-tasks">
      <div className="section-heading-row">
        <h2 className="section-heading">Sub-tasks</h2>
        <Tip label={SUBTASKS_NOTE}>
          <span className="info-icon" aria-label={SUBTASKS_NOTE} role="img">
            <Info size={12} aria-hidden />
          </span>
        </Tip>
        <IconButton label="Add sub-task" onClick={openEntry}>
          <Plus size={14} aria-hidden />
        </IconButton>
      </div>
      {adding && (
        <input
          autoFocus
          className="text-input"
          aria-label="Sub-task title"
          placeholder="Sub-task title, Enter"
          value={title}
          onChange={(event) => setTitle(event.target.value)}
          onKeyDown={handleKey}
          onBlur={() => finish(true)}
        />
      )}
      {subtasks.length === 0 && !adding ? (
        <p className="section-note">{NO_SUBTASKS}</p>
      ) : (
        <ul className="subtask-list">
          {subtasks.map((subtask) => (
            <li key={subtask.id}>
              <button type="button" className="subtask-row" onClick={() => selectTask(subtask.id)}>
                <StateIcon state={subtask.state} />
                <span className="task-key">{taskKey(projectKey, subtask)}</span>
                <span className="task-title">{subtask.title}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
