// Large Markdown texts parsed after the page has drawn, one text per task of the
// page and in the order asked: a page of the largest comments is then parsed
// piece by piece, and the page answers between the pieces instead of once all of
// them are done.
import type { Token } from 'markdown-it';
import { parseMarkdown } from './markdown_rules';

export type Parsed = { text: string; tokens: Token[] } | { text: string; failure: unknown };

const waiting = new Set<() => void>();
let timer: ReturnType<typeof setTimeout> | null = null;

function runNext(): void {
  timer = null;
  const job = waiting.values().next().value;
  if (!job) return;
  waiting.delete(job);
  try {
    job();
  } finally {
    schedule();
  }
}

function schedule(): void {
  if (timer === null && waiting.size > 0) timer = setTimeout(runNext, 0);
}

// Parses `text` in a task of its own and hands over its tokens, or what it failed
// with; the answer is a function that takes the text back if it is still waiting.
export function parseLater(text: string, done: (parsed: Parsed) => void): () => void {
  const job = () => {
    let parsed: Parsed;
    try {
      parsed = { text, tokens: parseMarkdown(text) };
    } catch (failure) {
      parsed = { text, failure };
    }
    done(parsed);
  };
  waiting.add(job);
  schedule();
  return () => {
    waiting.delete(job);
    if (waiting.size === 0 && timer !== null) {
      clearTimeout(timer);
      timer = null;
    }
  };
}
