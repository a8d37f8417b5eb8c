// A tool call on the approval card: its boxes (command, file, content, diff, other
// arguments) and the folder it runs in, with invisible characters as marks (a run of
// them as one mark with its count), a warning when there are any, and under each box
// cut short by the compact view the note of how much it hides, which shows the whole
// call (as the key "e" does): part by part where a box is longer than one part, so
// that what is drawn stays bounded however large the call.
import { Fragment, useMemo, useState } from 'react';
import { TriangleAlert } from 'lucide-react';
import { hiddenCharactersWarning, hiddenText } from './approval_text';
import { callBoxes, COMPACT, excerpt, PART, type BoxLine, type CallBox, type LineTone, type Position } from './call_view';
import { hiddenCharacterCount, visibleSegments } from './visible_text';

// `limit`: at most that many code units of the text are drawn, then "…": for a line
// that the layout cuts to one line anyway.
export function VisibleText({ text, limit }: { text: string; limit?: number }) {
  const cut = limit !== undefined && text.length > limit;
  return (
    <>
      {visibleSegments(text, limit).map((segment, index) =>
        'mark' in segment ? (
          <span key={index} className="invisible-mark">
            {segment.mark}
          </span>
        ) : (
          <Fragment key={index}>{segment.text}</Fragment>
        ),
      )}
      {cut && '…'}
    </>
  );
}

// The most of a one-line text (a target, a tool's name, a folder) that is drawn.
export const LINE_LIMIT = 400;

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

const START: Position = { line: 0, offset: 0 };

function BoxView({ box, expanded, onToggle }: { box: CallBox; expanded: boolean; onToggle(): void }) {
  // The beginnings of the parts read so far, the last one shown.
  const [parts, setParts] = useState<Position[]>([START]);
  const compact = excerpt(box.lines, COMPACT);
  const part = excerpt(box.lines, PART, expanded ? parts[parts.length - 1] : START);
  const shown = expanded ? part : compact;
  const whole = excerpt(box.lines, PART).next === null;
  const toggle = () => {
    setParts([START]);
    onToggle();
  };
  return (
    <div className="call-box" role="group" aria-label={box.label}>
      <span className="call-box-label muted">{box.label}</span>
      <pre className={expanded ? 'approval-input expanded' : 'approval-input'} data-selectable>
        {shown.lines.length === 0 ? (
          <div className="call-line muted">(empty)</div>
        ) : (
          shown.lines.map((line, index) => <Line key={index} line={line} />)
        )}
      </pre>
      {expanded && !whole && (
        <div className="approval-parts">
          <span className="muted small">
            Part {parts.length}
            {part.next ? ` · ${hiddenText(part.hiddenLines, part.hiddenChars)} after it` : ' · the last'}
          </span>
          {parts.length > 1 && (
            <button type="button" className="link-button small" onClick={() => setParts(parts.slice(0, -1))}>
              ‹ Previous part
            </button>
          )}
          {part.next && (
            <button type="button" className="link-button small" onClick={() => setParts([...parts, part.next!])}>
              Next part ›
            </button>
          )}
        </div>
      )}
      {compact.next !== null && (
        <button type="button" className="link-button small approval-more" aria-expanded={expanded} onClick={toggle}>
          {expanded
            ? 'Show less'
            : `${hiddenText(compact.hiddenLines, compact.hiddenChars)} · ${whole ? 'Show all' : 'Show it in parts'}`}{' '}
          <kbd>e</kbd>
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
  // Laid out and counted once per call, not at every key.
  const boxes = useMemo(() => callBoxes(toolName, toolInput), [toolName, toolInput]);
  // The folder is the agent's word as much as the input is.
  const hidden = useMemo(
    () => hiddenCharacterCount(toolInput) + hiddenCharacterCount(toolName) + hiddenCharacterCount(cwd),
    [toolInput, toolName, cwd],
  );
  return (
    <>
      <HiddenWarning count={hidden} />
      {boxes.map((box) => (
        <BoxView key={box.label} box={box} expanded={expanded} onToggle={onToggle} />
      ))}
      {cwd !== '' && (
        <p className="muted approval-cwd">
          in <VisibleText text={cwd} limit={LINE_LIMIT * 10} />
        </p>
      )}
    </>
  );
}

export function HiddenWarning({ count }: { count: number }) {
  if (count === 0) return null;
  return (
    <p className="approval-warning" role="alert">
      <TriangleAlert size={14} aria-hidden />
      {hiddenCharactersWarning(count)}
    </p>
  );
}
