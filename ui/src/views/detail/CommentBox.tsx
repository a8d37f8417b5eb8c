// The comment box at the end of the detail: Command or Control with Enter (or
// "Comment") adds the comment, with Shift as well (or "Ask") asks an agent the
// question; "Continue" resumes a paused agent session with it.
import { CircleHelp, LoaderCircle, MessageSquare, RotateCcw } from 'lucide-react';
import { useState, type KeyboardEvent } from 'react';
import { MentionEditor } from '../../components/MentionEditor';
import { Tip } from '../../components/Tip';
import { useApp } from '../../store/app_store';
import { useAddPickedFile } from './DescriptionSection';
import { CLAUDE_MISSING } from './DetailHeader';
import { useTaskFields } from './useTaskFields';
import { isSendChord } from '../../components/field_keys';
import { keyHint } from '../../keyboard/key_hints';

export const COMMENT_PLACEHOLDER = `Leave a comment or ask a question…  (@ to reference a file, ${keyHint('Mod+Enter')} to comment, ${keyHint('Mod+Shift+Enter')} to ask)`;

export function CommentBox() {
  const task = useTaskFields('id', 'session');
  const addComment = useApp((state) => state.addComment);
  const continueWithPrompt = useApp((state) => state.continueWithPrompt);
  const askQuestion = useApp((state) => state.askQuestion);
  const asking = useApp((state) => state.askingQuestions[task.id] === true);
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

  // One question of a task is answered at a time.
  const canAsk = !asking && !claudeMissing;
  const ask = () => canAsk && send(askQuestion);

  function handleKey(event: KeyboardEvent<HTMLTextAreaElement>) {
    if (isSendChord(event)) {
      event.preventDefault();
      if (event.shiftKey) ask();
      else send(addComment);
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
        <Tip label={claudeMissing ? CLAUDE_MISSING : 'Ask an agent to answer this question, recorded in the ledger'}>
          <span>
            <button type="button" className="button small" disabled={!canAsk} onClick={ask}>
              {asking ? <LoaderCircle size={13} className="activity-spinner" aria-hidden /> : <CircleHelp size={13} aria-hidden />}
              {asking ? 'Asking…' : 'Ask'}
            </button>
          </span>
        </Tip>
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
