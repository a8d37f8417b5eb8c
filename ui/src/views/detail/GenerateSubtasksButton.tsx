// The button on a comment that has an agent break the comment into sub-tasks.
// It shows while the pointer is over the comment (the style sheet's rule) and
// always while the task's generation runs.
import { LoaderCircle, Sparkles } from 'lucide-react';
import { Tip } from '../../components/Tip';
import { useApp } from '../../store/app_store';
import { CLAUDE_MISSING } from './DetailHeader';

export function GenerateSubtasksButton({ taskId, comment }: { taskId: string; comment: string }) {
  const generating = useApp((state) => state.generatingTasks[taskId] === true);
  const claudeMissing = useApp((state) => state.env?.claudeFound === false);
  const generateTasksFromComment = useApp((state) => state.generateTasksFromComment);
  return (
    <Tip label={claudeMissing ? CLAUDE_MISSING : 'Use AI to create sub-tasks from this comment'}>
      <span className={`generate-subtasks${generating ? ' busy' : ''}`}>
        <button
          type="button"
          className="button small"
          disabled={generating || claudeMissing}
          onClick={() => void generateTasksFromComment(taskId, comment)}
        >
          {generating ? <LoaderCircle size={13} className="activity-spinner" aria-hidden /> : <Sparkles size={13} aria-hidden />}
          {generating ? 'Generating…' : 'Generate sub-tasks'}
        </button>
      </span>
    </Tip>
  );
}
