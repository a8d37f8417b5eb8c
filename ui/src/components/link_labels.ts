// Where the text of a link or an image ends ("[text]"), for the Markdown parser.
// The parser's own finder looks ahead from every "[" and asks again for every "["
// inside, which for a run of brackets that never close costs the length of the
// text times its nesting bound. This one gives the same answers, found for all
// the brackets of a text in one pass: each bracket is scanned once, with a stack
// of the brackets open around it, and what it found is kept for every later
// question. What lies between the brackets is stepped over with the parser's own
// rules (code spans, escapes, autolinks and the rest), so the brackets that count
// are the parser's.
import type { StateInline } from 'markdown-it';

const OPEN_BRACKET = 0x5b;
const CLOSE_BRACKET = 0x5d;
const BANG = 0x21;

// Not looked at yet; a text that never closes.
const UNKNOWN = -2;
const NOT_CLOSED = -1;

// A reference label after a link ("[text][label]") is found with a scan of its
// own from inside the scan of the link; so many of them within each other (which
// no text needs) count as not closed.
const NESTED_SCANS = 64;

interface Labels {
  // For the "[" at each position: where its text ends ("]"), NOT_CLOSED or UNKNOWN.
  ends: Int32Array;
  // 1 where the text holds a link, which a link's text may not.
  holdsLink: Uint8Array;
}

const labelsOfText = new WeakMap<StateInline, Labels>();
let scansRunning = 0;

function labelsOf(state: StateInline): Labels {
  let labels = labelsOfText.get(state);
  if (!labels) {
    labels = { ends: new Int32Array(state.src.length + 1).fill(UNKNOWN), holdsLink: new Uint8Array(state.src.length + 1) };
    labelsOfText.set(state, labels);
  }
  return labels;
}

// Steps over the bracket at `bracket`, which has been scanned, as the text around
// it sees it: an image or a link is one piece (a link in the text of `around` is
// noted there), any other bracket is a character whose text is stepped over whole.
// Answers where the scan of `around` goes on, or NOT_CLOSED when the bracket never
// closes, and so neither does any text around it.
function stepOver(state: StateInline, labels: Labels, bracket: number, afterBang: boolean, around: number): number {
  const skipToken = () => {
    state.md.inline.skipToken(state);
    return state.pos;
  };
  if (afterBang) {
    state.pos = bracket - 1;
    const end = skipToken();
    if (end > bracket) return end;
  }
  state.pos = bracket;
  const end = skipToken();
  if (end > bracket + 1) {
    labels.holdsLink[around] = 1;
    return end;
  }
  if (labels.ends[bracket] === NOT_CLOSED) return NOT_CLOSED;
  if (labels.holdsLink[bracket]) labels.holdsLink[around] = 1;
  return labels.ends[bracket] + 1;
}

// Scans the text from the "[" at `start` to where it closes, finding where every
// "[" within it closes on the way.
function scan(state: StateInline, labels: Labels, start: number): void {
  const { src } = state;
  const max = state.posMax;
  const savedPos = state.pos;
  // The brackets open around the scan, innermost last, and whether each followed a "!".
  const open = [start];
  const afterBang = [false];
  let pos = start + 1;
  while (open.length > 0) {
    const code = pos < max ? src.charCodeAt(pos) : -1;
    if (code === -1) {
      for (const bracket of open) labels.ends[bracket] = NOT_CLOSED;
      break;
    }
    if (code === CLOSE_BRACKET) {
      const bracket = open.pop()!;
      const bang = afterBang.pop()!;
      labels.ends[bracket] = pos;
      if (open.length > 0) pos = stepOver(state, labels, bracket, bang, open[open.length - 1]);
      if (pos === NOT_CLOSED) pos = max;
      continue;
    }
    const bang = code === BANG && src.charCodeAt(pos + 1) === OPEN_BRACKET;
    if (code === OPEN_BRACKET || bang) {
      const bracket = bang ? pos + 1 : pos;
      if (labels.ends[bracket] === UNKNOWN) {
        open.push(bracket);
        afterBang.push(bang);
        pos = bracket + 1;
      } else {
        pos = stepOver(state, labels, bracket, bang, open[open.length - 1]);
        if (pos === NOT_CLOSED) pos = max;
      }
      continue;
    }
    state.pos = pos;
    state.md.inline.skipToken(state);
    pos = state.pos;
  }
  state.pos = savedPos;
}

// The parser's question: where the text of the "[" at `start` ends (at its "]"),
// or -1 when it does not; `disableNested`: a text that holds a link does not count
// (a link's).
export function linkLabelEnd(state: StateInline, start: number, disableNested = false): number {
  const labels = labelsOf(state);
  if (labels.ends[start] === UNKNOWN) {
    if (scansRunning >= NESTED_SCANS) return NOT_CLOSED;
    scansRunning += 1;
    try {
      scan(state, labels, start);
    } finally {
      scansRunning -= 1;
    }
  }
  return disableNested && labels.holdsLink[start] ? NOT_CLOSED : labels.ends[start];
}
