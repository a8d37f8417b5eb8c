// A tool call too large to be sent to the page whole (the back end sends a view and
// the size of its whole text): the card reads that text from the back end in pieces.
// It shows it part by part, as JSON, its hidden characters as marks; and it reads it
// all through once, counting the hidden characters, before the call can be allowed,
// so that nothing hidden is allowed unseen. What the page holds of it at any time is
// one piece.
import { useEffect, useState } from 'react';
import { errorText } from '../../bridge/transport';
import { useApp } from '../../store/app_store';
import type { ApprovalRequest } from '../../store/types';
import { byteSize } from './approval_text';
import { HiddenWarning, VisibleText } from './CallView';
import { countHidden } from './visible_text';

// The most of the text shown at a time, and read at a time for the check.
const PART_BYTES = 32 << 10;
const CHECK_PIECE_BYTES = 1 << 20;

// The bytes of a text as UTF-8 (the back end's pieces are whole characters).
export function utf8Bytes(text: string): number {
  let bytes = 0;
  for (let at = 0; at < text.length; at++) {
    const unit = text.charCodeAt(at);
    if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && at + 1 < text.length) {
      bytes += 4;
      at++;
    } else bytes += 3;
  }
  return bytes;
}

export interface WholeInputCheck {
  read: number; // bytes looked through
  hidden: number; // hidden characters in them
  done: boolean;
  failure: string | null;
}

// Reads the call's whole text to its end while the card shows it, one piece at a
// time, counting its hidden characters. Null for a call sent whole (or none).
export function useWholeInputCheck(request: ApprovalRequest | undefined): WholeInputCheck | null {
  const readWholeInput = useApp((state) => state.readWholeInput);
  const size = request?.wholeInputBytes ?? null;
  const [check, setCheck] = useState<{ requestId: string; check: WholeInputCheck } | null>(null);
  useEffect(() => {
    if (!request || size === null) return;
    let live = true;
    void (async () => {
      let now: WholeInputCheck = { read: 0, hidden: 0, done: size === 0, failure: null };
      while (live && !now.done) {
        try {
          const piece = await readWholeInput(request, now.read, CHECK_PIECE_BYTES);
          if (piece === '') throw new Error('the back end gave no more of the call before its end');
          const read = now.read + utf8Bytes(piece);
          now = { read, hidden: now.hidden + countHidden(piece), done: read >= size, failure: null };
        } catch (error) {
          now = { ...now, failure: errorText(error) };
          if (live) setCheck({ requestId: request.requestId, check: now });
          return;
        }
        if (live) setCheck({ requestId: request.requestId, check: now });
      }
    })();
    return () => {
      live = false;
    };
  }, [request, size, readWholeInput]);
  if (!request || size === null) return null;
  if (check?.requestId === request.requestId) return check.check;
  return { read: 0, hidden: 0, done: size === 0, failure: null };
}

function CheckNote({ check, size }: { check: WholeInputCheck; size: number }) {
  if (check.failure !== null) return <p className="form-error">The call could not be read through: {check.failure}</p>;
  if (!check.done) {
    return (
      <p className="approval-warning" role="status">
        Reading all {byteSize(size)} for invisible characters before it can be allowed… {byteSize(check.read)} read
      </p>
    );
  }
  return <HiddenWarning count={check.hidden} />;
}

interface WholeInputProps {
  request: ApprovalRequest;
  check: WholeInputCheck;
}

export function WholeInput({ request, check }: WholeInputProps) {
  const readWholeInput = useApp((state) => state.readWholeInput);
  const size = request.wholeInputBytes ?? 0;
  // The beginnings of the parts read so far, the last one shown.
  const [starts, setStarts] = useState<number[]>([0]);
  const [part, setPart] = useState<{ offset: number; text: string } | { offset: number; failure: string } | null>(null);
  const offset = starts[starts.length - 1];
  useEffect(() => {
    let live = true;
    readWholeInput(request, offset, PART_BYTES).then(
      (text) => live && setPart({ offset, text }),
      (error: unknown) => live && setPart({ offset, failure: errorText(error) }),
    );
    return () => {
      live = false;
    };
  }, [request, offset, readWholeInput]);
  const shown = part?.offset === offset ? part : null;
  const end = shown && 'text' in shown ? offset + utf8Bytes(shown.text) : null;
  return (
    <>
      <CheckNote check={check} size={size} />
      <p className="muted small">
        The call is {byteSize(size)}, more than the card lays out: here it is whole, as JSON, a part at a time.
      </p>
      <div className="call-box" role="group" aria-label="Whole call">
        <pre className="approval-input expanded" data-selectable>
          {shown === null && <div className="call-line muted">Reading…</div>}
          {shown && 'failure' in shown && <div className="call-line form-error">{shown.failure}</div>}
          {shown &&
            'text' in shown &&
            shown.text.split('\n').map((line, index) => (
              <div key={index} className="call-line">
                <VisibleText text={line} />
              </div>
            ))}
        </pre>
        <div className="approval-parts">
          <span className="muted small">
            Bytes {(offset + 1).toLocaleString('en-US')}–{(end ?? offset).toLocaleString('en-US')} of{' '}
            {size.toLocaleString('en-US')}
          </span>
          {starts.length > 1 && (
            <button type="button" className="link-button small" onClick={() => setStarts(starts.slice(0, -1))}>
              ‹ Previous part
            </button>
          )}
          {end !== null && end < size && (
            <button type="button" className="link-button small" onClick={() => setStarts([...starts, end])}>
              Next part ›
            </button>
          )}
        </div>
      </div>
    </>
  );
}
