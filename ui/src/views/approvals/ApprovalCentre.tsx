// The tool approval centre: the queued tool requests of agents, one chosen at a
// time to inspect (the whole call, compact first, in full with "e"; a call too large
// to be sent whole, read from the back end part by part), to have described and
// rated by the AI, and to allow, allow always (the button names what that lets pass)
// or deny. A large call can be allowed only once all of it has been read for hidden
// characters. Opened with "a" or from the sidebar's "Needs Attention".
import { LoaderCircle, Sparkles } from 'lucide-react';
import { useState, type KeyboardEvent } from 'react';
import { Modal } from '../../components/Modal';
import { errorText } from '../../bridge/transport';
import { keyHint } from '../../keyboard/key_hints';
import { useApp } from '../../store/app_store';
import { taskKey } from '../../store/format';
import { selectProjectKey } from '../../store/selectors';
import type { ApprovalRequest, TaskSummary, ToolCallAssessment } from '../../store/types';
import { alwaysAllowWording, approvalTarget, safetyBand, waitingText } from './approval_text';
import { CallView, LINE_LIMIT, VisibleText } from './CallView';
import { useWholeInputCheck, WholeInput, type WholeInputCheck } from './WholeInput';

type Decide = (request: ApprovalRequest, decision: 'allow' | 'deny', rule?: boolean) => void;

function useRequestTask(request: ApprovalRequest): { key: string | null; task: TaskSummary | undefined } {
  const task = useApp((state) => state.tasks.find((entry) => entry.id === request.taskId));
  const projectKey = useApp(selectProjectKey);
  return { key: task ? taskKey(projectKey, task) : null, task };
}

function RequestEntry({ request, selected, onSelect }: { request: ApprovalRequest; selected: boolean; onSelect(): void }) {
  const { key } = useRequestTask(request);
  const target = approvalTarget(request.toolName, request.toolInput);
  return (
    <li>
      <button type="button" className={selected ? 'approval-entry selected' : 'approval-entry'} aria-pressed={selected} onClick={onSelect}>
        <span className="approval-entry-line">
          <span className="attention-dot tone-amber pulsing" aria-hidden />
          <span className="approval-tool">
            <VisibleText text={request.toolName} limit={LINE_LIMIT} />
          </span>
          {key && <span className="task-key">{key}</span>}
        </span>
        {target !== null && (
          <span className="approval-target-line mono muted">
            <VisibleText text={target} limit={LINE_LIMIT} />
          </span>
        )}
      </button>
    </li>
  );
}

function AssessmentView({ assessment }: { assessment: ToolCallAssessment }) {
  const band = assessment.rating === null ? null : safetyBand(assessment.rating);
  return (
    <div className="approval-assessment">
      {band && assessment.rating !== null && (
        <>
          <span className={`safety-badge safety-${band.tone}`}>
            {band.label} · {assessment.rating}/10
          </span>
          <div className="safety-bar" aria-hidden>
            <div className={`safety-fill safety-${band.tone}`} style={{ width: `${assessment.rating * 10}%` }} />
          </div>
        </>
      )}
      <p data-selectable>{assessment.summary}</p>
    </div>
  );
}

function AlwaysAllowLabel({ rule }: { rule: string | null }) {
  const wording = alwaysAllowWording(rule);
  if (!wording) return <>Nothing to always allow</>;
  return (
    <span>
      {wording.lead}
      {wording.subject !== null && (
        <code>
          <VisibleText text={wording.subject} />
        </code>
      )}
      {wording.tail}
    </span>
  );
}

interface DetailProps {
  request: ApprovalRequest;
  decide: Decide;
  expanded: boolean;
  toggleExpanded(): void;
  // How far a large call has been read for hidden characters; null for one sent whole.
  check: WholeInputCheck | null;
}

// Whether the call may be allowed now: a large one only once it was read through.
const mayAllow = (check: WholeInputCheck | null) => check === null || (check.done && check.failure === null);

// Keyed by the request, so that a describe in flight or its failure stays with it.
function RequestDetail({ request, decide, expanded, toggleExpanded, check }: DetailProps) {
  const { key, task } = useRequestTask(request);
  const assessment = useApp((state) => state.toolAssessments[request.requestId]);
  const assessToolCall = useApp((state) => state.assessToolCall);
  const [describing, setDescribing] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  async function describe() {
    setDescribing(true);
    setFailure(null);
    try {
      await assessToolCall(request);
    } catch (error) {
      setFailure(errorText(error));
    } finally {
      setDescribing(false);
    }
  }

  return (
    <div className="approval-detail" aria-label="Selected request" role="region">
      <div className="approval-heading">
        <strong>
          <VisibleText text={request.toolName} limit={LINE_LIMIT} />
        </strong>
        {key && <span className="task-key">{key}</span>}
        {task && <span className="approval-task-title">{task.title}</span>}
      </div>
      {check === null ? (
        <CallView toolName={request.toolName} toolInput={request.toolInput} cwd={request.cwd} expanded={expanded} onToggle={toggleExpanded} />
      ) : (
        <WholeInput request={request} check={check} />
      )}
      <button
        type="button"
        className="button small"
        disabled={describing || check !== null}
        title={check !== null ? 'Too large a call to be described' : undefined}
        onClick={() => void describe()}
      >
        {describing ? <LoaderCircle size={13} className="activity-spinner" aria-hidden /> : <Sparkles size={13} aria-hidden />}
        {describing ? 'Describing…' : assessment ? 'Describe again' : 'Describe with AI'}
      </button>
      {failure !== null && <p className="form-error">{failure}</p>}
      {assessment && <AssessmentView assessment={assessment} />}
      <div className="modal-buttons">
        <button type="button" className="button" onClick={() => decide(request, 'deny')}>
          Deny <kbd>d</kbd>
        </button>
        <button
          type="button"
          className="button approval-always"
          disabled={request.alwaysAllowRule === null || !mayAllow(check)}
          onClick={() => decide(request, 'allow', true)}
        >
          <AlwaysAllowLabel rule={request.alwaysAllowRule} /> <kbd>{keyHint('Shift+A')}</kbd>
        </button>
        <button type="button" className="button primary" disabled={!mayAllow(check)} onClick={() => decide(request, 'allow')}>
          Allow <kbd>a</kbd>
        </button>
      </div>
    </div>
  );
}

export function ApprovalCentre() {
  const open = useApp((state) => state.approvalDialogOpen);
  const queue = useApp((state) => state.pendingApprovals);
  const openApprovalDialog = useApp((state) => state.openApprovalDialog);
  const closeApprovalDialog = useApp((state) => state.closeApprovalDialog);
  const resolveApproval = useApp((state) => state.resolveApproval);
  const [chosenId, setChosenId] = useState<string | null>(null);
  // The request shown in full rather than compact, while it stays selected.
  const [expandedId, setExpandedId] = useState<string | null>(null);
  // The request last chosen while it is queued, else the first of the queue.
  const selected = queue.find((request) => request.requestId === chosenId) ?? queue[0];
  const check = useWholeInputCheck(selected);

  const decide: Decide = (request, decision, rule = false) => void resolveApproval(request.requestId, decision, rule);
  const toggleExpanded = () => setExpandedId(selected && expandedId !== selected.requestId ? selected.requestId : null);

  function onKeyDown(event: KeyboardEvent) {
    if (event.metaKey || event.ctrlKey || event.altKey || !selected) return;
    // Enter on a button is that button's: on "Deny" it must not allow.
    if (event.key === 'Enter' && event.target instanceof HTMLButtonElement) return;
    const index = queue.indexOf(selected);
    const choose = (at: number) => setChosenId(queue[Math.max(0, Math.min(queue.length - 1, at))].requestId);
    const keys: Record<string, () => void> = {
      j: () => choose(index + 1),
      ArrowDown: () => choose(index + 1),
      k: () => choose(index - 1),
      ArrowUp: () => choose(index - 1),
      a: () => {
        if (mayAllow(check)) decide(selected, 'allow');
      },
      Enter: () => {
        if (mayAllow(check)) decide(selected, 'allow');
      },
      // A call without a rule has nothing to remember: its button is off, and so is the key.
      A: () => {
        if (selected.alwaysAllowRule !== null && mayAllow(check)) decide(selected, 'allow', true);
      },
      d: () => decide(selected, 'deny'),
      e: toggleExpanded,
    };
    const action = keys[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  }

  return (
    <Modal
      open={open}
      onOpenChange={(next) => (next ? openApprovalDialog() : closeApprovalDialog())}
      title={
        <>
          Tool Approvals <span className="approval-count">{queue.length}</span>
        </>
      }
      description={waitingText(queue.length)}
      className="approval-centre"
      onKeyDown={onKeyDown}
      focusItself
    >
      <>
        {!selected ? (
          <div className="approval-empty">
            <p>
              <strong>No pending approvals</strong>
            </p>
            <p className="muted">
              When an agent asks to run a tool that needs your sign-off, it shows up here. Open this anytime with <kbd>a</kbd>.
            </p>
          </div>
        ) : (
          <div className="approval-columns">
            <ul className="approval-list" aria-label="Pending requests">
              {queue.map((request) => (
                <RequestEntry
                  key={request.requestId}
                  request={request}
                  selected={request === selected}
                  onSelect={() => setChosenId(request.requestId)}
                />
              ))}
            </ul>
            <RequestDetail
              key={selected.requestId}
              request={selected}
              decide={decide}
              expanded={expandedId === selected.requestId}
              toggleExpanded={toggleExpanded}
              check={check}
            />
          </div>
        )}
      </>
    </Modal>
  );
}
