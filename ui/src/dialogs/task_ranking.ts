// The fuzzy ranking of the palette's "Jump to task" page: the typed text's
// characters, in order, within a task's key and title, each found at a word's start
// scoring above one that follows the character before it, which scores above one
// after a gap. Tasks that do not hold the text in order are left out; the rest go
// best first, ties in the list's order. Built for every task of a large project
// ranked on each key: plain loops over lower-cased texts made once per list.

// What a task is matched on, lower-cased: its key and title, as the page shows them.
export interface RankedText {
  lower: string;
}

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

// The places, in `texts`, of those that hold `query`, best first. `among`, when
// given, holds the only places that may (those that held a text this one begins
// with), in list order.
export function rankTexts(texts: readonly RankedText[], query: string, among?: Int32Array): Int32Array {
  const places = among ?? Int32Array.from(texts.keys());
  if (query === '') return places;
  const held: number[] = [];
  const scores: number[] = [];
  for (let i = 0; i < places.length; i++) {
    const score = fuzzyScore(texts[places[i]].lower, query);
    if (score === 0) continue;
    held.push(places[i]);
    scores.push(score);
  }
  const order = Int32Array.from(held.keys());
  // A stable sort: best first, ties in list order.
  order.sort((a, b) => scores[b] - scores[a] || held[a] - held[b]);
  return order.map((i) => held[i]);
}
