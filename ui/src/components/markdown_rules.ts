// The Markdown parser behind the Markdown view: CommonMark with tables,
// strikethrough, task-list items and literal links; raw HTML stays text;
// addresses outside a short list of schemes are emptied. Its time grows with
// the length of the text, whatever the text, and nesting is bounded, so that no
// text from outside can hold the page or run it out of stack.
import MarkdownIt, { type MarkdownIt as Parser, type StateBlock, type StateCore, type Token } from 'markdown-it';
import { escapeRegExp } from '../store/text_match';
import { linkLabelEnd } from './link_labels';
import { literalLinks } from './literal_links';

// Blocks nest at most this deep, and so do the spans of one block; what lies
// deeper is shown as the text it is.
export const MARKDOWN_NESTING = 64;

// A link to a task of the open project: "task:" and the task's number.
const TASK_ADDRESS = /^task:(\d+)$/;

export function taskAddress(number: number | string): string {
  return `task:${number}`;
}

export function taskNumberOf(address: string | undefined): number | null {
  const match = address ? TASK_ADDRESS.exec(address) : null;
  return match ? Number(match[1]) : null;
}

const SAFE_SCHEME = /^(https?|ircs?|mailto|xmpp)$/i;

// Task addresses are kept; any other address only when it has no scheme (no ":",
// or the first ":" after a "/", "?" or "#") or one of http, https, irc, ircs,
// mailto and xmpp, else it becomes empty.
export function transformUrl(url: string): string {
  if (TASK_ADDRESS.test(url)) return url;
  const colon = url.indexOf(':');
  if (colon === -1) return url;
  const before = (mark: string) => {
    const at = url.indexOf(mark);
    return at !== -1 && at < colon;
  };
  if (before('/') || before('?') || before('#')) return url;
  return SAFE_SCHEME.test(url.slice(0, colon)) ? url : '';
}

// The project key, "-" and digits as a whole word, the key matched literally.
export function taskKeyPattern(projectKey: string): RegExp {
  return new RegExp(`(?<!\\w)${escapeRegExp(projectKey)}-(\\d+)(?!\\w)`, 'gi');
}

// A block at the nesting bound takes the rest of its lines as plain text. It runs
// before every other rule (the table rule is the parser's first), so nothing
// deeper is ever opened.
function plainBeyondNesting(state: StateBlock, startLine: number, endLine: number): boolean {
  if (state.level < MARKDOWN_NESTING) return false;
  // The lines of this block: up to the first one that is not indented into it.
  let line = startLine + 1;
  while (line < endLine && (state.isEmpty(line) || state.sCount[line] >= state.blkIndent)) line += 1;
  const token = state.push('plain_text', 'p', 0);
  token.content = state.getLines(startLine, line, state.blkIndent, false).replace(/\s+$/, '');
  token.map = [startLine, line];
  state.line = line;
  return true;
}

const TASK_BOX = /^\[([ xX])\](?:[ \t]|$)/;

// A list item whose text starts with "[ ]" or "[x]" is a task-list item: the
// box is taken off the text and kept as the item's `checked`.
function taskListItems(state: StateCore): void {
  const tokens = state.tokens;
  for (let index = 2; index < tokens.length; index += 1) {
    const inline = tokens[index];
    if (inline.type !== 'inline' || tokens[index - 1].type !== 'paragraph_open' || tokens[index - 2].type !== 'list_item_open') continue;
    const first = inline.children?.[0];
    const box = first?.type === 'text' ? TASK_BOX.exec(first.content) : null;
    if (!first || !box) continue;
    first.content = first.content.slice(box[0].length);
    tokens[index - 2].meta = { ...tokens[index - 2].meta, checked: box[1] !== ' ' };
  }
}

// The text of an image is parsed for its alt text, which takes the text of what
// lies directly in it, an image in it included (that image's own text as
// written). So the text of an image within an image is never looked at and is
// not parsed: images within images cost no more than their length.
function imageTextParsedOnce(parser: Parser): void {
  const inline = parser.inline;
  const parse = inline.parse.bind(inline);
  // Texts being parsed: a block's, then an image's, then an image's in that.
  let depth = 0;
  inline.parse = (text, md, env, tokens) => {
    if (depth >= 2) return;
    depth += 1;
    try {
      parse(text, md, env, tokens);
    } finally {
      depth -= 1;
    }
  };
}

function makeParser() {
  // The parser's own bound lies beyond ours, which shows what is deeper as text
  // instead of leaving it out.
  const parser = new MarkdownIt({ html: false, linkify: true, typographer: false, maxNesting: 2 * MARKDOWN_NESTING + 2 });
  parser.linkify.set({ fuzzyLink: true });
  // Every address is kept for the view, which empties the unsafe ones.
  parser.validateLink = () => true;
  parser.block.ruler.before('table', 'plain_beyond_nesting', plainBeyondNesting);
  parser.core.ruler.push('task_list_items', taskListItems);
  // Literal links and where link texts end are found in one pass over the text.
  parser.core.ruler.at('linkify', literalLinks);
  parser.helpers = { ...parser.helpers, parseLinkLabel: linkLabelEnd };
  imageTextParsedOnce(parser);
  return parser;
}

const parser = makeParser();

export function parseMarkdown(text: string): Token[] {
  return parser.parse(text, {});
}
