// Turns the parser's tokens into the Markdown view's elements. The tokens come
// as a flat stream of openings and closings, so one stack builds the tree
// without recursion; a span that would nest deeper than the bound is shown as
// its markers and text.
import { createElement, Fragment, type ReactElement, type ReactNode } from 'react';
import type { Token } from 'markdown-it';
import { MARKDOWN_NESTING, taskNumberOf, transformUrl } from './markdown_rules';

export interface MarkdownParts {
  // Task keys in text outside code and links; null: none are looked for.
  taskKeys: RegExp | null;
  // Occurrences marked in text outside code; null: nothing is marked.
  highlight: RegExp | null;
  taskLink(number: number, children: ReactNode[], key: number): ReactElement;
  outsideLink(href: string, children: ReactNode[], key: number): ReactElement;
}

interface Frame {
  token: Token | null;
  children: ReactNode[];
  // A span beyond the nesting bound: its markers and content go straight into
  // its parent's children, as text.
  flat: boolean;
}

// Splits a text at every match of the pattern: the pieces between stay as they
// are, each match becomes what `wrap` makes of it.
function splitAtMatches(value: string, pattern: RegExp | null, plain: (value: string) => void, wrap: (match: RegExpExecArray) => void): void {
  let last = 0;
  if (pattern) {
    pattern.lastIndex = 0;
    for (let match = pattern.exec(value); match; match = pattern.exec(value)) {
      if (match[0] === '') {
        pattern.lastIndex += 1;
        continue;
      }
      if (match.index > last) plain(value.slice(last, match.index));
      wrap(match);
      last = match.index + match[0].length;
    }
  }
  if (last < value.length) plain(value.slice(last));
}

// The characters that wrote a span in the text ("*", "**", "~~"); links have none.
function sourceMarker(token: Token): string {
  return token.type === 'link_open' || token.type === 'link_close' ? '' : token.markup;
}

class ElementBuilder {
  constructor(private readonly parts: MarkdownParts) {}

  // Text with its highlights, added to `into`.
  private marked(value: string, into: ReactNode[]): void {
    splitAtMatches(
      value,
      this.parts.highlight,
      (piece) => into.push(piece),
      (match) => into.push(<mark key={into.length} className="highlight">{match[0]}</mark>),
    );
  }

  private text(value: string, linkable: boolean, into: ReactNode[]): void {
    if (!linkable) {
      this.marked(value, into);
      return;
    }
    splitAtMatches(
      value,
      this.parts.taskKeys,
      (piece) => this.marked(piece, into),
      (match) => {
        const children: ReactNode[] = [];
        this.marked(match[0], children);
        into.push(this.parts.taskLink(Number(match[1]), children, into.length));
      },
    );
  }

  private link(token: Token, children: ReactNode[], key: number): ReactElement {
    const href = String(token.attrGet('href') ?? '');
    const number = taskNumberOf(href);
    return number === null ? this.parts.outsideLink(transformUrl(href), children, key) : this.parts.taskLink(number, children, key);
  }

  // The spans of one block: text, code, breaks, images and nested spans.
  inline(tokens: Token[], into: ReactNode[]): void {
    const stack: Frame[] = [{ token: null, children: into, flat: false }];
    let depth = 0;
    let links = 0;
    for (const token of tokens) {
      const top = stack[stack.length - 1];
      if (token.nesting === 1) {
        const flat = depth >= MARKDOWN_NESTING;
        if (token.type === 'link_open') links += 1;
        if (flat) {
          top.children.push(sourceMarker(token));
        } else {
          depth += 1;
        }
        stack.push({ token, children: flat ? top.children : [], flat });
        continue;
      }
      if (token.nesting === -1) {
        if (stack.length === 1) continue;
        const frame = stack.pop()!;
        const parent = stack[stack.length - 1].children;
        if (frame.token?.type === 'link_open') links -= 1;
        if (frame.flat) {
          parent.push(sourceMarker(token));
          continue;
        }
        depth -= 1;
        parent.push(this.span(frame.token!, frame.children, parent.length));
        continue;
      }
      this.leaf(token, links === 0, top.children);
    }
    // Spans left open (the parser closes them all) end with the block.
    while (stack.length > 1) {
      const frame = stack.pop()!;
      const parent = stack[stack.length - 1].children;
      if (!frame.flat) parent.push(<Fragment key={parent.length}>{frame.children}</Fragment>);
    }
  }

  private span(token: Token, children: ReactNode[], key: number): ReactNode {
    switch (token.type) {
      case 'link_open':
        return this.link(token, children, key);
      case 's_open':
        return createElement('del', { key, children });
      default:
        // em and strong
        return createElement(token.tag, { key, children });
    }
  }

  private leaf(token: Token, linkable: boolean, into: ReactNode[]): void {
    switch (token.type) {
      case 'text':
      case 'text_special':
        this.text(token.content, linkable, into);
        return;
      case 'code_inline':
        into.push(<code key={into.length}>{token.content}</code>);
        return;
      case 'softbreak':
        into.push('\n');
        return;
      case 'hardbreak':
        into.push(<br key={into.length} />);
        return;
      case 'image': {
        const alt = (token.children ?? []).map((child) => child.content).join('');
        const src = transformUrl(String(token.attrGet('src') ?? ''));
        into.push(<img key={into.length} src={src === '' ? undefined : src} alt={alt} />);
        return;
      }
      default:
        // Raw HTML and anything else shows as the text it is.
        if (token.content !== '') into.push(token.content);
    }
  }

  private block(token: Token, children: ReactNode[], key: number): ReactNode {
    switch (token.type) {
      case 'paragraph_open':
        // The paragraphs of a tight list carry no paragraph of their own.
        return token.hidden ? <Fragment key={key}>{children}</Fragment> : <p key={key}>{children}</p>;
      case 'list_item_open': {
        const checked = token.meta?.checked;
        if (typeof checked !== 'boolean') return <li key={key}>{children}</li>;
        return (
          <li key={key} className="task-list-item">
            <input type="checkbox" checked={checked} disabled readOnly /> {children}
          </li>
        );
      }
      case 'ordered_list_open': {
        const start = Number(token.attrGet('start') ?? 1);
        return (
          <ol key={key} start={start === 1 ? undefined : start}>
            {children}
          </ol>
        );
      }
      case 'table_open':
        return (
          <div key={key} className="markdown-table">
            <table>{children}</table>
          </div>
        );
      case 'th_open':
      case 'td_open': {
        const align = /text-align:(\w+)/.exec(String(token.attrGet('style') ?? ''))?.[1];
        return createElement(token.tag, { key, style: align ? { textAlign: align } : undefined, children });
      }
      case 'heading_open':
      case 'blockquote_open':
      case 'bullet_list_open':
      case 'thead_open':
      case 'tbody_open':
      case 'tr_open':
        return createElement(token.tag, { key, children });
      default:
        return <Fragment key={key}>{children}</Fragment>;
    }
  }

  private blockLeaf(token: Token, into: ReactNode[]): void {
    const key = into.length;
    switch (token.type) {
      case 'inline':
        this.inline(token.children ?? [], into);
        return;
      case 'fence':
      case 'code_block': {
        const language = token.info.trim().split(/\s+/)[0];
        into.push(
          <pre key={key}>
            <code className={language ? `language-${language}` : undefined}>{token.content}</code>
          </pre>,
        );
        return;
      }
      case 'hr':
        into.push(<hr key={key} />);
        return;
      case 'plain_text': {
        const text: ReactNode[] = [];
        this.marked(token.content, text);
        into.push(
          <p key={key} className="markdown-plain">
            {text}
          </p>,
        );
        return;
      }
      default:
        if (token.content !== '') into.push(token.content);
    }
  }

  blocks(tokens: Token[]): ReactNode[] {
    const root: ReactNode[] = [];
    const stack: Frame[] = [{ token: null, children: root, flat: false }];
    for (const token of tokens) {
      if (token.nesting === 1) {
        stack.push({ token, children: [], flat: false });
      } else if (token.nesting === -1) {
        if (stack.length === 1) continue;
        const frame = stack.pop()!;
        const parent = stack[stack.length - 1].children;
        parent.push(this.block(frame.token!, frame.children, parent.length));
      } else {
        this.blockLeaf(token, stack[stack.length - 1].children);
      }
    }
    return root;
  }
}

export function markdownElements(tokens: Token[], parts: MarkdownParts): ReactNode[] {
  return new ElementBuilder(parts).blocks(tokens);
}
