// The planning chat at the bottom of a task's detail: a conversation with the
// planning agent that shapes the task before work starts, its reply streamed in
// as it is written. Its height is the panel's own and is not saved.
import { LoaderCircle, Send, X } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { IconButton } from '../../components/IconButton';
import { Markdown } from '../../components/Markdown';
import { Tip } from '../../components/Tip';
import { useDragResize } from '../../components/useDragResize';
import { useApp } from '../../store/app_store';
import type { PlanningMessage, Task } from '../../store/types';
import { usePlanningChat } from './usePlanningChat';
import { isSendChord } from '../../components/field_keys';
import { keyHint } from '../../keyboard/key_hints';

const MIN_HEIGHT = 200;
const MAX_HEIGHT = 800;
const START_HEIGHT = 384;

export const PLANNING_EMPTY_TEXT =
  "Describe what this task should accomplish and I'll help shape it — drafting the description, breaking it into sub-tasks, and noting the code it touches. I can't start the work; you decide when it's ready.";

function Message({ role, text, caret = false }: { role: PlanningMessage['role']; text: string; caret?: boolean }) {
  return (
    <div className={`planning-message ${role === 'user' ? 'from-user' : 'from-planner'}`}>
      <Markdown text={text} />
      {caret && <span className="planning-caret" aria-hidden />}
    </div>
  );
}

interface ConversationProps {
  messages: PlanningMessage[];
  streamed: string;
  waiting: boolean;
  // The last turn's failure, shown after the messages; the user may send again.
  error: string | null;
}

function Conversation({ messages, streamed, waiting, error }: ConversationProps) {
  const end = useRef<HTMLDivElement>(null);
  // A block body: an effect may answer nothing but a cleanup, and Chromium's
  // scrollIntoView answers a Promise.
  useEffect(() => {
    end.current?.scrollIntoView({ block: 'end' });
  }, [messages, streamed, error]);

  return (
    <div className="planning-conversation" role="log" aria-label="Planning conversation">
      {messages.length === 0 && streamed === '' && !waiting && error === null && (
        <p className="muted planning-empty">{PLANNING_EMPTY_TEXT}</p>
      )}
      {messages.map((message, index) => (
        <Message key={`${message.at}:${index}`} role={message.role} text={message.text} />
      ))}
      {streamed !== '' && <Message role="assistant" text={streamed} caret={waiting} />}
      {error !== null && !waiting && (
        <p className="planning-error" role="alert" data-selectable>
          The planner could not answer: {error}
        </p>
      )}
      {waiting && streamed === '' && (
        <div className="planning-message from-planner thinking-dots" role="status" aria-label="The planner is thinking">
          <span />
          <span />
          <span />
        </div>
      )}
      <div ref={end} />
    </div>
  );
}

function PlanningPanelFor({ task }: { task: Task }) {
  const waiting = useApp((state) => state.planningSending[task.id] === true);
  const sendPlanningMessage = useApp((state) => state.sendPlanningMessage);
  const closePlanning = useApp((state) => state.closePlanning);
  const [height, setHeight] = useState(START_HEIGHT);
  const resize = useDragResize(height, { min: MIN_HEIGHT, max: MAX_HEIGHT, sign: -1, axis: 'y' }, setHeight);
  const { messages, streamed, error, showSent } = usePlanningChat(task.id);
  const [input, setInput] = useState('');
  const message = input.trim();
  const canSend = message !== '' && !waiting;

  function send() {
    if (!canSend) return;
    setInput('');
    showSent(message);
    void sendPlanningMessage(task.id, message);
  }

  function handleKey(event: KeyboardEvent<HTMLTextAreaElement>) {
    if (isSendChord(event)) {
      event.preventDefault();
      send();
    }
  }

  return (
    <section className="planning-panel" aria-label="Planning session" style={{ height: resize.size }}>
      <Tip label="Drag to resize planning panel">
        <div className="resize-handle horizontal" role="separator" aria-orientation="horizontal" aria-label="Resize planning panel" onPointerDown={resize.onPointerDown} />
      </Tip>
      <header className="review-header">
        <strong>Planning session</strong>
        {waiting && (
          <span className="muted planning-working">
            <LoaderCircle size={12} className="activity-spinner" aria-hidden /> Working…
          </span>
        )}
        <span className="header-spacer" />
        <IconButton label="Close planning panel" onClick={closePlanning}>
          <X size={14} aria-hidden />
        </IconButton>
      </header>
      <Conversation messages={messages} streamed={streamed} waiting={waiting} error={error} />
      <div className="planning-input">
        <textarea
          className="text-input"
          aria-label="Message the planner"
          rows={2}
          placeholder={`Message the planner…  (${keyHint('Mod+Enter')} to send)`}
          value={input}
          onChange={(event) => setInput(event.target.value)}
          onKeyDown={handleKey}
        />
        <IconButton label="Send message" disabled={!canSend} onClick={send}>
          {waiting ? <LoaderCircle size={14} className="activity-spinner" aria-hidden /> : <Send size={14} aria-hidden />}
        </IconButton>
      </div>
    </section>
  );
}

// A new panel for every task, so that its height and input start afresh.
export function PlanningPanel({ task }: { task: Task }) {
  return <PlanningPanelFor key={task.id} task={task} />;
}
