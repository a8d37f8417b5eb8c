// The rules the Markdown view adds to the parser: raw HTML stays text, task keys
// of the open project become task links, addresses outside a short list of
// schemes are emptied, and a search text is marked outside code.
import type { Element, ElementContent, Root as HastRoot, Text as HastText } from 'hast';
import type { Link, Paragraph, PhrasingContent, Root as MdRoot, Text as MdText } from 'mdast';
import { defaultUrlTransform } from 'react-markdown';
import { escapeRegExp, occurrencesPattern } from '../store/text_match';

// A link to a task of the open project: "task:" and the task's number.
const TASK_ADDRESS = /^task:(\d+)$/;

export function taskAddress(number: number | string): string {
  return `task:${number}`;
}

export function taskNumberOf(address: string | undefined): number | null {
  const match = address ? TASK_ADDRESS.exec(address) : null;
  return match ? Number(match[1]) : null;
}

// Task addresses are kept; any other address only when it has no scheme or one
// of http, https, irc, ircs, mailto and xmpp, else it becomes empty.
export function transformUrl(url: string): string {
  return TASK_ADDRESS.test(url) ? url : defaultUrlTransform(url);
}

interface TreeNode {
  type: string;
  children?: TreeNode[];
}

// Replaces text nodes by what `replace` makes of them (null keeps the node),
// descending only into nodes that `descend` allows.
function replaceText<T extends TreeNode>(
  node: TreeNode,
  isText: (child: TreeNode) => child is T,
  descend: (child: TreeNode) => boolean,
  replace: (text: T, parent: TreeNode) => TreeNode[] | null,
): void {
  const children = node.children;
  if (!children) return;
  for (let index = 0; index < children.length; index += 1) {
    const child = children[index];
    if (isText(child)) {
      const replacement = replace(child, node);
      if (replacement) {
        children.splice(index, 1, ...replacement);
        index += replacement.length - 1;
      }
    } else if (descend(child)) {
      replaceText(child, isText, descend, replace);
    }
  }
}

// Splits a text at every match of the pattern: the pieces between stay text,
// each match becomes what `wrap` makes of it. Null when nothing matched.
function splitAtMatches<Node>(
  value: string,
  pattern: RegExp,
  asText: (value: string) => Node,
  wrap: (match: RegExpExecArray) => Node,
): Node[] | null {
  const pieces: Node[] = [];
  let last = 0;
  pattern.lastIndex = 0;
  for (let match = pattern.exec(value); match; match = pattern.exec(value)) {
    if (match[0] === '') {
      pattern.lastIndex += 1;
      continue;
    }
    if (match.index > last) pieces.push(asText(value.slice(last, match.index)));
    pieces.push(wrap(match));
    last = match.index + match[0].length;
  }
  if (pieces.length === 0) return null;
  if (last < value.length) pieces.push(asText(value.slice(last)));
  return pieces;
}

const isMdText = (node: TreeNode): node is MdText => node.type === 'text';
const isHtml = (node: TreeNode): node is TreeNode & { value: string } => node.type === 'html';
const FLOW_PARENTS = new Set(['root', 'blockquote', 'listItem', 'footnoteDefinition']);

// Raw HTML is never interpreted: it is shown as the text it is.
export function remarkHtmlAsText() {
  return (tree: MdRoot) => {
    replaceText(tree, isHtml, () => true, (html, parent) => {
      const text: MdText = { type: 'text', value: html.value };
      const paragraph: Paragraph = { type: 'paragraph', children: [text] };
      return [FLOW_PARENTS.has(parent.type) ? paragraph : text];
    });
  };
}

// The project key, "-" and digits as a whole word, the key matched literally.
export function taskKeyPattern(projectKey: string): RegExp {
  return new RegExp(`(?<!\\w)${escapeRegExp(projectKey)}-(\\d+)(?!\\w)`, 'gi');
}

// Text inside code, links, link references and definitions is left alone (code
// and definitions hold no text nodes).
const NOT_LINKED = new Set(['link', 'linkReference']);

export function remarkTaskLinks({ projectKey }: { projectKey: string }) {
  return (tree: MdRoot) => {
    if (projectKey === '') return;
    const pattern = taskKeyPattern(projectKey);
    replaceText(
      tree,
      isMdText,
      (node) => !NOT_LINKED.has(node.type),
      (text) =>
        splitAtMatches<PhrasingContent>(
          text.value,
          pattern,
          (value) => ({ type: 'text', value }),
          (match): Link => ({ type: 'link', url: taskAddress(match[1]), children: [{ type: 'text', value: match[0] }] }),
        ) as TreeNode[] | null,
    );
  };
}

const isHastText = (node: TreeNode): node is HastText => node.type === 'text';
const isCode = (node: TreeNode) => node.type === 'element' && ['code', 'pre'].includes((node as Element).tagName);

// Marks every occurrence of the text, ignoring case, outside inline code and code blocks.
export function rehypeHighlight({ text }: { text: string }) {
  return (tree: HastRoot) => {
    if (text === '') return;
    const pattern = occurrencesPattern(text);
    replaceText(
      tree,
      isHastText,
      (node) => !isCode(node),
      (piece) =>
        splitAtMatches<ElementContent>(
          piece.value,
          pattern,
          (value) => ({ type: 'text', value }),
          (match): Element => ({
            type: 'element',
            tagName: 'mark',
            properties: { className: ['highlight'] },
            children: [{ type: 'text', value: match[0] }],
          }),
        ) as TreeNode[] | null,
    );
  };
}
