// Markdown whose every part a parser may take long over, at any length: runs of
// one marker, brackets that never close, images and links opened thousands deep,
// code spans side by side, quotes and lists nested as deep as the text allows,
// setext headings, domain-like words, addresses and a mix of all of them.

// The largest description or comment that can enter (the shared bound).
export const TEXT_BOUND = 100_000;

// A text of `length` characters that repeats `unit`.
export const filled = (unit: string, length = TEXT_BOUND) => unit.repeat(Math.ceil(length / unit.length)).slice(0, length);

export interface HostileMarkdown {
  name: string;
  text(length: number): string;
}

const repeated = (unit: string): HostileMarkdown => ({ name: JSON.stringify(unit), text: (length) => filled(unit, length) });

// The kinds the parser takes longest over.
export const HEAVIEST_MARKDOWN: readonly HostileMarkdown[] = [
  repeated('!['),
  repeated('['),
  repeated('`a` '),
  repeated('*_'),
  repeated('a\n=\n'),
  // Links opened as deep as the text allows, and closed again without an address.
  { name: '"[" then "]("', text: (length) => filled('[', length / 2) + filled('](', length / 2) },
  repeated('![a [b](c) '),
  { name: 'a mix of all', text: (length) => filled('![ [ `a` * _ < > | \\ &# [a]( www.x.com a@b.co ', length) },
];

export const HOSTILE_MARKDOWN: readonly HostileMarkdown[] = [
  ...HEAVIEST_MARKDOWN,
  repeated('*'),
  repeated('_'),
  repeated('`'),
  repeated('<'),
  repeated('>'),
  repeated('1. '),
  repeated('- '),
  repeated('|'),
  repeated('\\'),
  repeated('&#'),
  repeated('[a]('),
  repeated('a* '),
  repeated('[^a]'),
  repeated('x.co '),
  repeated('a@b.co '),
  repeated('http://a.co '),
  repeated('see [http://a.co/]'),
  // Images within images, thousands deep.
  { name: '"![" then "](a)"', text: (length) => filled('![', length / 3) + filled('](a)', (2 * length) / 3) },
  {
    name: 'prose with links, code and bold',
    text: (length) => filled('The quick brown fox jumps over the lazy dog, see https://example.com and `code` and **bold**.\n\n', length),
  },
];
