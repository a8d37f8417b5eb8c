// Literal links as the GitHub flavour has them: addresses with a scheme, ones
// starting with "www.", and e-mail addresses, found in the text outside links
// and code; any other domain-like word stays text. The parser's link matcher
// decides what an address is; it is asked only about the words that can hold one
// of these (a ":", an "@" or "www."), one word at a time, so that a text of many
// words costs its length whatever they are, and only the links kept are built.
import type { StateCore, Token } from 'markdown-it';

type Match = NonNullable<ReturnType<StateCore['md']['linkify']['match']>>[number];

const CANDIDATE = /[:@]|www\./gi;
// A scheme or "www." at the start of the text shown.
const LITERAL_LINK = /^(?:[a-z][a-z0-9+.-]*:|www\.)/i;

function hasCandidate(text: string): boolean {
  CANDIDATE.lastIndex = 0;
  return CANDIDATE.test(text);
}

// The characters no address holds and any may follow: white space and line ends.
function isSpace(code: number): boolean {
  return (
    (code >= 0x09 && code <= 0x0d) ||
    code === 0x20 ||
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000
  );
}

// The stretches of a text the matcher is asked about: the words that hold a
// candidate, those next to each other taken together, each as [start, end].
function candidateStretches(text: string): [number, number][] {
  const stretches: [number, number][] = [];
  CANDIDATE.lastIndex = 0;
  let searched = 0;
  for (let candidate = CANDIDATE.exec(text); candidate; candidate = CANDIDATE.exec(text)) {
    let start = candidate.index;
    while (start > searched && !isSpace(text.charCodeAt(start - 1))) start -= 1;
    let end = candidate.index + candidate[0].length;
    while (end < text.length && !isSpace(text.charCodeAt(end))) end += 1;
    const last = stretches[stretches.length - 1];
    let between = last ? last[1] : start;
    while (between < start && isSpace(text.charCodeAt(between))) between += 1;
    if (last && between === start) last[1] = end;
    else stretches.push([start, end]);
    searched = end;
    CANDIDATE.lastIndex = end;
  }
  return stretches;
}

// The addresses of one text, as the parser's matcher finds them in it, each
// where it lies in the text. An address holds no white space, so the matcher
// finds in a stretch of words just what it finds there in the whole text.
function addressesIn(state: StateCore, text: string): Match[] {
  const found: Match[] = [];
  for (const [start, end] of candidateStretches(text)) {
    for (const match of state.md.linkify.match(text.slice(start, end)) ?? []) {
      match.index += start;
      match.lastIndex += start;
      found.push(match);
    }
  }
  return found;
}

interface LiteralLink {
  index: number;
  lastIndex: number;
  href: string;
  text: string;
}

// The parser's address and text of a match, when it is one of the links kept.
function kept(state: StateCore, match: Match): LiteralLink | null {
  const { md } = state;
  // Only a scheme or "www." before any decoding can be one after it.
  if (match.schema !== 'mailto:' && !LITERAL_LINK.test(match.text)) return null;
  const href = md.normalizeLink(match.url);
  if (!md.validateLink(href)) return null;
  let text = match.text;
  if (!match.schema) text = md.normalizeLinkText(`http://${text}`).replace(/^http:\/\//, '');
  else if (match.schema === 'mailto:' && !/^mailto:/i.test(text)) text = md.normalizeLinkText(`mailto:${text}`).replace(/^mailto:/, '');
  else text = md.normalizeLinkText(text);
  if (!href.startsWith('mailto:') && !LITERAL_LINK.test(text)) return null;
  return { index: match.index, lastIndex: match.lastIndex, href, text };
}

function linksIn(state: StateCore, text: string): LiteralLink[] {
  const links: LiteralLink[] = [];
  for (const match of addressesIn(state, text)) {
    const link = kept(state, match);
    if (link) links.push(link);
  }
  return links;
}

// The text token split at its links: text, then link_open, its text and
// link_close for each, then the rest.
function linkedTokens(state: StateCore, token: Token, links: LiteralLink[]): Token[] {
  const nodes: Token[] = [];
  const text = (content: string, level: number) => {
    const piece = new state.Token('text', '', 0);
    piece.content = content;
    piece.level = level;
    nodes.push(piece);
  };
  const level = token.level;
  let last = 0;
  for (const link of links) {
    if (link.index > last) text(token.content.slice(last, link.index), level);
    const open = new state.Token('link_open', 'a', 1);
    open.attrs = [['href', link.href]];
    open.level = level;
    open.markup = 'linkify';
    open.info = 'auto';
    nodes.push(open);
    text(link.text, level + 1);
    const close = new state.Token('link_close', 'a', -1);
    close.level = level;
    close.markup = 'linkify';
    close.info = 'auto';
    nodes.push(close);
    last = link.lastIndex;
  }
  if (last < token.content.length) text(token.content.slice(last), level);
  return nodes;
}

// The rule, in the parser's place for literal links.
export function literalLinks(state: StateCore): void {
  for (const block of state.tokens) {
    // A block without a place for an address has none; one the matcher's quick
    // look at the whole block finds nothing in has none either, as the parser has it.
    if (block.type !== 'inline' || !block.children || !hasCandidate(block.content) || !state.md.linkify.test(block.content)) continue;
    const children = block.children;
    let result: Token[] | null = null;
    let inLink = 0;
    for (let index = 0; index < children.length; index += 1) {
      const token = children[index];
      if (token.type === 'link_open') inLink += 1;
      if (token.type === 'link_close') inLink -= 1;
      const links = token.type === 'text' && inLink === 0 ? linksIn(state, token.content) : null;
      // An address right after an escaped character or an entity is not one.
      if (links?.[0]?.index === 0 && children[index - 1]?.type === 'text_special') links.shift();
      if (links && links.length > 0) {
        result ??= children.slice(0, index);
        for (const node of linkedTokens(state, token, links)) result.push(node);
      } else {
        result?.push(token);
      }
    }
    if (result) block.children = result;
  }
}
