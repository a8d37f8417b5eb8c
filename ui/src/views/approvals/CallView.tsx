// A tool call on the approval card: its boxes (command, file, content, diff, other
// arguments) and the folder it runs in, with invisible characters as marks, a
// warning when there are any, and under each box cut short by the compact view the
// note of how much it hides, which shows the whole call (as the key "e" does).
import { Fragment } from 'react';
import { TriangleAlert } from 'lucide-react';
import { hiddenCharactersWarning, hiddenText } from './approval_text';
import { callBoxes, excerpt, type BoxLine, type CallBox, type LineTone } from './call_view';
import { hiddenCharacterCount, visibleSegments } from './visible_text';

export function VisibleText({ text }: { text: string }) {
  return (
    <>
      {visibleSegments(text).map((segment, index) =>
        'mark' in segment ? (
          <span key={index} className="invisible-mark">
            {segment.mark}
          </span>
        ) : (
          <Fragment key={index}>{segment.text}</Fragment>
        ),
      )}
    </>
  );
}

const SIGNS: Record<LineTone, string | null> = { plain: null, note: null, same: ' ', removed: '-', added: '+' };
const LINE_CLASSES: Record<LineTone, string> = {
  plain: 'call-line',
  note: 'call-line muted',
  same: 'call-line',
  removed: 'call-line tone-text-red',
  added: 'call-line tone-text-green',
};

function Line({ line }: { line: BoxLine }) {
  const sign = SIGNS[line.tone];
  return (
    <div className={LINE_CLASSES[line.tone]}>
      {sign !== null && <span className="call-sign">{sign}</span>}
      <VisibleText text={line.text} />
    </div>
  );
}

function BoxView({ box, expanded, onToggle }: { box: CallBox; expanded: boolean; onToggle(): void }) {
  const cut = excerpt(box.lines);
  const isCut = cut.hiddenChars > 0;
  const lines = expanded ? box.lines : cut.lines;
  return (
    <div className="call-box" role="group" aria-label={box.label}>
      <span className="call-box-label muted">{box.label}</span>
      <pre className={expanded ? 'approval-input expanded' : 'approval-input'} data-selectable>
        {lines.length === 0 ? <div className="call-line muted">(empty)</div> : lines.map((line, index) => <Line key={index} line={line} />)}
      </pre>
      {isCut && (
        <button type="button" className="link-button small approval-more" aria-expanded={expanded} onClick={onToggle}>
          {expanded ? 'Show less' : `${hiddenText(cut.hiddenLines, cut.hiddenChars)} · Show all`} <kbd>e</kbd>
        </button>
      )}
    </div>
  );
}

interface CallViewProps {
  toolName: string;
  toolInput: unknown;
  cwd: string;
  expanded: boolean;
  onToggle(): void;
}

export function CallView({ toolName, toolInput, cwd, expanded, onToggle }: CallViewProps) {
  // The folder is the agent's word as much as the input is.
  const hidden = hiddenCharacterCount(toolInput) + hiddenCharacterCount(toolName) + hiddenCharacterCount(cwd);
  return (
    <>
      {hidden > 0 && (
        <p className="approval-warning" role="alert">
          <TriangleAlert size={14} aria-hidden />
          {hiddenCharactersWarning(hidden)}
        </p>
      )}
      {callBoxes(toolName, toolInput).map((box) => (
        <BoxView key={box.label} box={box} expanded={expanded} onToggle={onToggle} />
      ))}
      {cwd !== '' && (
        <p className="muted approval-cwd">
          in <VisibleText text={cwd} />
        </p>
      )}
    </>
  );
}
