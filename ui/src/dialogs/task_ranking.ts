// The fuzzy ranking of the palette's "Jump to task" page: the typed text's
// characters, in order, within a task's key and title, each found at a word's start
// scoring above one that follows the character before it, which scores above one
// after a gap. Tasks that do not hold the text in order are left out; the rest go
// best first, ties in the list's order. Built for every task of a large project
// ranked on each key: plain loops over lower-cased texts made once per list.

const isWordBreak = (code: number) =>
  code === 32 || code === 45 || code === 95 || code === 47 || code === 46 || code === 35 || code === 40 || code === 91;

const WORD_START = 8;
const FOLLOWS = 4;
const GAPPED = 1;

// Where each character of the query stands at the latest, with the rest still found
// after it; reused from call to call (the ranking calls this for every task).
let latest = new Int32Array(64);

// The score of `query` (lower-cased) in `text`, or 0 when the text does not hold its
// characters in order. Each character is taken right after the one before when it
// follows it there, else at the first word start ahead where it begins one (that
// leaves room for the rest), else at its next place.
export function fuzzyScore(text: string, query: string): number {
  const size = query.length;
  if (size > latest.length) latest = new Int32Array(size * 2);
  let place = text.length;
  for (let q = size - 1; q >= 0; q--) {
    if (place === 0) return 0;
    place = text.lastIndexOf(query[q], place - 1);
    if (place < 0) return 0;
    latest[q] = place;
  }
  let score = 0;
  let at = 0;
  for (let q = 0; q < size; q++) {
    const wanted = query.charCodeAt(q);
    const last = latest[q];
    let chosen = -1;
    let kind = GAPPED;
    if (q > 0 && text.charCodeAt(at) === wanted) {
      chosen = at;
      kind = FOLLOWS;
    } else {
      for (let i = at; i <= last; i++) {
        if (text.charCodeAt(i) !== wanted) continue;
        if (chosen === -1) chosen = i;
        if (i === 0 || isWordBreak(text.charCodeAt(i - 1))) {
          chosen = i;
          kind = WORD_START;
          break;
        }
      }
    }
    score += kind;
    at = chosen + 1;
  }
  // A shorter text that holds as much ranks first among equals.
  return score + 1 / (1 + text.length);
}

// The places 0 to count - 1, in list order.
export function listOrder(count: number): Int32Array {
  const order = new Int32Array(count);
  for (let i = 0; i < count; i++) order[i] = i;
  return order;
}

// Scores are ordered by a number that packs the score (scaled to an integer) above
// the place: one numeric sort, no comparison function, for tens of thousands of them.
const SCORE_SCALE = 10_000;
const PLACE_BITS = 2 ** 21;

// The places, in `texts` (lower-cased), of those that hold `query`, best first, ties in
// list order. `among`, when given, holds the only places that may (those that held a
// text this one begins with).
export function rankTexts(texts: readonly string[], query: string, among?: Int32Array): Int32Array {
  if (query === '') return among ?? listOrder(texts.length);
  const count = among ? among.length : texts.length;
  const keys = new Float64Array(count);
  let held = 0;
  let best = 0;
  const scores = new Float64Array(count);
  const places = new Int32Array(count);
  for (let i = 0; i < count; i++) {
    const place = among ? among[i] : i;
    const score = fuzzyScore(texts[place], query);
    if (score === 0) continue;
    scores[held] = Math.round(score * SCORE_SCALE);
    places[held] = place;
    if (scores[held] > best) best = scores[held];
    held++;
  }
  for (let i = 0; i < held; i++) keys[i] = (best - scores[i]) * PLACE_BITS + places[i];
  const sorted = keys.subarray(0, held).sort();
  const order = new Int32Array(held);
  for (let i = 0; i < held; i++) order[i] = sorted[i] % PLACE_BITS;
  return order;
}
