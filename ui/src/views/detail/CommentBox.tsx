// The comment box at the end of the detail: Command or Control with Enter (or
// "Comment") adds the comment; "Continue" resumes a paused agent session with it.
import { MessageSquare, RotateCcw } from 'lucide-react';
import { useState, type KeyboardEvent } from 'react';
import { MentionEditor } from '../../components/MentionEditor';
import { Tip } from '../../components/Tip';
import { useApp } from '../../store/app_store';
import type { Task } from '../../store/types';
import { useAddPickedFile } from './DescriptionSection';
import { CLAUDE_MISSING } from './DetailHeader';

export const COMMENT_PLACEHOLDER =
  'Leave a comment or ask a question…  (@ to reference a file, ⌘↵ to comment, ⇧⌘↵ to ask)';

export function CommentBox({ task }: { task: Task }) {
  const addComment = useApp((state) => state.addComment);
  const continueWithPrompt = useApp((state) => state.continueWithPrompt);
  const claudeMissing = useApp((state) => state.env?.claudeFound === false);
  const addPickedFile = useAddPickedFile(task.id);
  const [text, setText] = useState('');
  const paused = task.session !== null && !task.session.running;

  // The box empties before the call; an empty text does nothing.
  function send(run: (taskId: string, body: string) => Promise<unknown>) {
    const body = text.trim();
    if (body === '') return;
    setText('');
    void run(task.id, body);
  }

  function handleKey(event: KeyboardEvent<HTMLTextAreaElement>) {
    // Shift with it asks a question, which joins with the question control.
    if (event.key === 'Enter' && (event.metaKey || event.ctrlKey) && !event.shiftKey) {
      event.preventDefault();
      send(addComment);
    }
  }

  return (
    <section className="detail-section comment-box" aria-label="Comment">
      <MentionEditor
        label="Comment"
        value={text}
        onChange={setText}
        onKeyDown={handleKey}
        onFilePicked={addPickedFile}
        placeholder={COMMENT_PLACEHOLDER}
        rows={2}
        maxHeight={400}
      />
      <div className="comment-buttons">
        {/* "Ask" joins here with the question control. */}
        {paused && (
          <Tip label={claudeMissing ? CLAUDE_MISSING : 'Resume the agent session with this comment as the next prompt'}>
            <span>
              <button type="button" className="button small" disabled={claudeMissing} onClick={() => send(continueWithPrompt)}>
                <RotateCcw size={13} aria-hidden />
                Continue
              </button>
            </span>
          </Tip>
        )}
        <button type="button" className="button small primary" onClick={() => send(addComment)}>
          <MessageSquare size={13} aria-hidden />
          Comment
        </button>
      </div>
    </section>
  );
}
