import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import '../test/setup';
import { getAppStore } from '../store/app_store';
import { fakeBackend, makeProject, makeTask } from '../test/fixtures';
import { Markdown } from './Markdown';
import { MARKDOWN_NESTING } from './markdown_rules';

// A text that cannot be drawn: the parser fails on it (and only on it).
const UNDRAWABLE = 'cannot be drawn';
vi.mock('./markdown_rules', async (original) => {
  const rules = await original<typeof import('./markdown_rules')>();
  return {
    ...rules,
    parseMarkdown(text: string) {
      if (text.includes(UNDRAWABLE)) throw new Error('the parser gave up');
      return rules.parseMarkdown(text);
    },
  };
});

const task12 = makeTask({ number: 12, title: 'Login flow', description: 'Fix the OAuth callback' });
const task13 = makeTask({ number: 13, title: 'Sub-task', parentId: task12.id });

function useProject(key: string) {
  getAppStore().setState({
    projects: [makeProject({ key })],
    currentProjectId: 'p1',
    tasks: [task12],
    allSubtasks: [task13],
  });
}

// A text of `length` characters that repeats `unit`.
const filled = (unit: string, length = 4_000) => unit.repeat(Math.ceil(length / unit.length)).slice(0, length);

function renderMarkdown(text: string, highlight?: string) {
  return render(<Markdown text={text} highlight={highlight} />).container.querySelector('.markdown')!;
}

beforeEach(() => {
  fakeBackend();
  useProject('WEB');
});

describe('task links', () => {
  it.each([
    ['keys in plain text, in either case', 'see web-12 and WEB-13', ['web-12', 'WEB-13']],
    ['keys inside headings and list items', '# WEB-12\n\n- WEB-13', ['WEB-12', 'WEB-13']],
    ['not inside inline code', 'see `WEB-12`', []],
    ['not inside a code block', '```\nWEB-12\n```', []],
    ['not inside a link', '[WEB-12 **WEB-13**](https://example.com)', []],
    ['not as part of a longer word', 'XWEB-12 WEB-12a WEB-1200', []],
    ['not for a number no task has', 'WEB-99', []],
  ])('links %s', (_case, text, linked) => {
    const view = renderMarkdown(text);
    expect([...view.querySelectorAll('button.task-link')].map((link) => link.textContent)).toEqual(linked);
  });

  it('leaves an unknown number as plain text, not a link', () => {
    const view = renderMarkdown('WEB-99 is gone');
    expect(view.textContent).toBe('WEB-99 is gone');
    expect(view.querySelector('a, button')).toBeNull();
  });

  it('opens the task without the click reaching the surrounding element', () => {
    let outerClicks = 0;
    render(
      <div onClick={() => (outerClicks += 1)}>
        <Markdown text="blocked by WEB-13" />
      </div>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'WEB-13' }));
    expect(getAppStore().getState()).toMatchObject({ selectedTaskId: task13.id, uiMode: 'detail' });
    expect(outerClicks).toBe(0);
  });

  it.each([
    ['A.B', 'A.B-12 and AxB-12', ['A.B-12']],
    ['C++', 'C++-12 and CCC-12', ['C++-12']],
    ['(X', '(X-12', ['(X-12']],
  ])('matches a key with regular-expression characters (%s) literally', (key, text, linked) => {
    useProject(key);
    const view = renderMarkdown(text);
    expect([...view.querySelectorAll('button.task-link')].map((link) => link.textContent)).toEqual(linked);
  });

  it('searches nothing without a project key', () => {
    getAppStore().setState({ currentProjectId: null });
    expect(renderMarkdown('WEB-12').querySelector('button')).toBeNull();
  });
});

describe('hostile input', () => {
  it.each([
    ['javascript:alert(1)', null],
    ['JAVASCRIPT:alert(1)', null],
    ['data:text/html;base64,PHNjcmlwdD4=', null],
    ['file:///etc/passwd', null],
    ['vbscript:msgbox', null],
    ['https://example.com/a', 'https://example.com/a'],
    ['mailto:me@example.com', 'mailto:me@example.com'],
    ['docs/readme.md', 'docs/readme.md'],
    ['/a:b', '/a:b'],
    ['task:abc', null],
  ])('keeps the address %s only when its scheme is allowed', (url, kept) => {
    const view = renderMarkdown(`[link](${url})`);
    const anchor = view.querySelector('a')!;
    expect(anchor.getAttribute('href')).toBe(kept);
    expect(anchor.getAttribute('rel')).toBe('noopener noreferrer');
  });

  it('shows raw HTML as text, inline and as a block', () => {
    const view = renderMarkdown('<script>alert(1)</script>\n\nhello <img src=x onerror=alert(1)> there');
    expect(view.querySelector('script, img')).toBeNull();
    expect(view.textContent).toContain('<script>alert(1)</script>');
    expect(view.textContent).toContain('<img src=x onerror=alert(1)>');
  });

  // Texts a parser may take long over, a few thousand characters of each (their
  // time is the benchmark's): what is not Markdown is all there as its text.
  it.each([
    ['images opened and never closed', filled('!['), filled('!['), {}],
    ['links opened and never closed', filled('['), filled('['), {}],
    ['links opened deep and closed without an address', `${'['.repeat(2_000)}${']('.repeat(1_000)}`, null, { a: 0 }],
    ['unfinished addresses', filled('[a]('), null, { a: 0 }],
    ['footnote-like references', filled('[^a]'), null, { a: 0 }],
    ['angle brackets', filled('<'), null, {}],
    ['entity starts', filled('&#'), null, {}],
    ['table bars', filled('|'), null, { table: 0 }],
    ['closing emphasis', filled('a* '), filled('a* ').trimEnd(), { em: 0 }],
    ['escaped backslashes', filled('\\'), filled('\\', 2_000), {}],
    ['code spans side by side', filled('`a` '), 'a '.repeat(1_000).trimEnd(), { code: 1_000 }],
    ['domain-like words', filled('x.co '), filled('x.co ').trimEnd(), { a: 0 }],
    ['links in images never closed', filled('![a [b](c) '), filled('![a [b](c) ').replaceAll('[b](c)', 'b'), { a: 363 }],
    ['images within images', `${'!['.repeat(1_000)}x${'](a)'.repeat(1_000)}`, '', { img: 1 }],
  ])('draws %s as the text they are', (_case, text, shown, counts: Record<string, number>) => {
    const view = renderMarkdown(text);
    expect(view.textContent).toBe(shown ?? text);
    for (const [selector, count] of Object.entries(counts)) expect(view.querySelectorAll(selector)).toHaveLength(count);
  });

  it('hands an allowed link to the opener and refuses one outside the four schemes', async () => {
    const backend = fakeBackend();
    useProject('WEB');
    renderMarkdown('[ok](https://example.com) [irc](irc://chat.example.com/room) [rel](docs/a.md)');
    fireEvent.click(screen.getByText('ok'));
    fireEvent.click(screen.getByText('irc'));
    fireEvent.click(screen.getByText('rel'));
    await Promise.resolve();
    expect(backend.transport.openedUrls).toEqual(['https://example.com']);
  });
});

describe('highlight', () => {
  const marked = (view: Element) => [...view.querySelectorAll('mark')].map((mark) => mark.textContent);

  it('marks the text in paragraphs, headings, lists, quotes and tables, ignoring case', () => {
    const view = renderMarkdown('# API docs\n\nThe api works.\n\n- an Api item\n\n> quoted api\n\n| h |\n|---|\n| api |', 'api');
    expect(marked(view)).toEqual(['API', 'api', 'Api', 'api', 'api']);
  });

  it('does not mark inside inline code or code blocks', () => {
    const view = renderMarkdown('call `api()` here\n\n```\napi\n```', 'api');
    expect(marked(view)).toEqual([]);
  });

  it.each(['(', '[a', '.*', '\\'])('takes %s as plain text', (text) => {
    const view = renderMarkdown(`one ${text} two .x`, text);
    expect(marked(view)).toEqual([text]);
  });
});

describe('elements', () => {
  it('renders GitHub extensions: task lists never editable, tables, strikethrough', () => {
    const view = renderMarkdown('- [x] done\n- [ ] open\n\n~~old~~\n\n| a | b |\n|---|---|\n| 1 | 2 |');
    const boxes = [...view.querySelectorAll('input[type=checkbox]')] as HTMLInputElement[];
    expect(boxes.map((box) => [box.checked, box.disabled])).toEqual([
      [true, true],
      [false, true],
    ]);
    expect(view.querySelector('del')?.textContent).toBe('old');
    expect(view.querySelector('.markdown-table table')).not.toBeNull();
  });

  it('links literal addresses with a scheme, starting with www., and e-mail addresses, and nothing else', () => {
    const view = renderMarkdown('see https://example.com/a, www.example.org and me@example.com; not example.net or readme.md');
    expect([...view.querySelectorAll('a')].map((link) => [link.textContent, link.getAttribute('href')])).toEqual([
      ['https://example.com/a', 'https://example.com/a'],
      ['www.example.org', 'http://www.example.org'],
      ['me@example.com', 'mailto:me@example.com'],
    ]);
  });

  it('links literal addresses between code spans and after escapes as before', () => {
    const view = renderMarkdown('`a` www.example.org `b` me@example.com `c` \\*www.example.net and x.co: y');
    expect([...view.querySelectorAll('a')].map((link) => link.getAttribute('href'))).toEqual(['http://www.example.org', 'mailto:me@example.com']);
  });
});

describe('link texts', () => {
  const links = (view: Element) => [...view.querySelectorAll('a')].map((link) => [link.textContent, link.getAttribute('href')]);

  it.each([
    ['brackets inside', '[a [b] c](u)', [['a [b] c', 'u']]],
    ['a bracket in a code span', '[a `]` b](u)', [['a ] b', 'u']]],
    ['an escaped bracket', '[a \\] b](u)', [['a ] b', 'u']]],
    ['a link inside, which leaves only that one', '[a [b](v) c](u)', [['b', 'v']]],
    ['an image inside', '[![i](s) x](u)', [[' x', 'u']]],
    ['a bracket before that never closes', '[ [a](u)', [['a', 'u']]],
    ['brackets 200 deep', `${'['.repeat(200)}x${']'.repeat(200)}(u)`, [[`${'['.repeat(199)}x${']'.repeat(199)}`, 'u']]],
    ['references, full, collapsed and short', '[a][r] [b][] [r] [[r]]\n\n[r]: /x\n[b]: /y', [['a', '/x'], ['b', '/y'], ['r', '/x'], ['r', '/x']]],
  ])('finds where a link text with %s ends', (_case, text, expected) => {
    expect(links(renderMarkdown(text))).toEqual(expected);
  });

  it('gives an image inside a link text its alt text and a link inside an image its text', () => {
    const view = renderMarkdown('[![badge](b.svg)](u) ![a [b](c) d](e)');
    expect(links(view)).toEqual([['', 'u']]);
    expect([...view.querySelectorAll('img')].map((image) => [image.getAttribute('alt'), image.getAttribute('src')])).toEqual([
      ['badge', 'b.svg'],
      ['a b d', 'e'],
    ]);
  });
});

// How deep elements nest below the view, counted without recursion.
function elementDepth(root: Element): number {
  let deepest = 0;
  const pending: [Element, number][] = [[root, 0]];
  while (pending.length > 0) {
    const [element, depth] = pending.pop()!;
    deepest = Math.max(deepest, depth);
    for (const child of element.children) pending.push([child, depth + 1]);
  }
  return deepest;
}

describe('nesting', () => {
  it('draws block quotes up to the bound and the rest of the text as plain text', () => {
    const view = renderMarkdown(`${'>'.repeat(3000)} deep\n\nafter **it**`);
    expect(view.querySelectorAll('blockquote')).toHaveLength(MARKDOWN_NESTING);
    expect(view.querySelector('.markdown-plain')?.textContent).toBe(`${'>'.repeat(3000 - MARKDOWN_NESTING)} deep`);
    // What follows the deep part is Markdown again.
    expect(view.querySelector('strong')?.textContent).toBe('it');
  });

  it('draws exactly as deep as the bound with nothing left as plain text', () => {
    const view = renderMarkdown(`${'>'.repeat(MARKDOWN_NESTING - 1)} *deep*`);
    expect(view.querySelectorAll('blockquote')).toHaveLength(MARKDOWN_NESTING - 1);
    expect(view.querySelector('em')?.textContent).toBe('deep');
    expect(view.querySelector('.markdown-plain')).toBeNull();
  });

  it.each([
    ['lists', `${'- '.repeat(20_000)}x`],
    ['numbered lists', `${'1. '.repeat(20_000)}x`],
    ['lists by indentation', `${Array.from({ length: 300 }, (_, level) => `${'  '.repeat(level)}- item ${level}`).join('\n')} x`],
    ['mixed quotes and lists', `${'> - '.repeat(10_000)}x`],
    // A few times the bound is deep enough; the size of the largest texts is the
    // browser tests' (this document builds many elements slowly).
    ['emphasis', `${'*'.repeat(2_000)}x${'*'.repeat(2_000)}`],
    ['emphasis and strikethrough', `${'*~~_'.repeat(300)}x${'_~~*'.repeat(300)}`],
    ['links in emphasis', `${'*['.repeat(300)}x${'](https://example.com)*'.repeat(300)}`],
  ])('keeps %s within the bound and shows all of the text', (_case, text) => {
    const view = renderMarkdown(text);
    // Blocks and the spans of a block each nest at most as deep as the bound.
    expect(elementDepth(view)).toBeLessThanOrEqual(2 * MARKDOWN_NESTING + 3);
    expect(view.textContent).toContain('x');
  });
});

describe('a text that fails to draw', () => {
  it('shows a short error in its own place while the texts around it are drawn', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = render(
      <>
        <Markdown text="first **text**" />
        <Markdown text={`this ${UNDRAWABLE}`} />
        <Markdown text="third" />
      </>,
    );
    const [first, failed, third] = view.container.querySelectorAll('.markdown');
    expect(first.querySelector('strong')?.textContent).toBe('text');
    expect(failed.querySelector('[role=alert]')?.textContent).toBe('This text could not be shown: the parser gave up');
    expect(third.textContent).toBe('third');

    // Another text in the same place is drawn again.
    view.rerender(
      <>
        <Markdown text="first **text**" />
        <Markdown text="fixed" />
        <Markdown text="third" />
      </>,
    );
    expect(view.container.querySelectorAll('.markdown')[1].textContent).toBe('fixed');
    vi.mocked(console.error).mockRestore();
  });
});

describe('a large text', () => {
  const large = (marker: string) => `**${marker}** ${'word '.repeat(5_000)}`;

  it('shows as written until parsed, then as Markdown, one large text per task of the page', () => {
    vi.useFakeTimers();
    try {
      const view = render(
        <>
          <Markdown text={large('first')} />
          <Markdown text={large('second')} />
        </>,
      );
      const texts = () => [...view.container.querySelectorAll('.markdown')];
      expect(texts().map((text) => text.querySelector('.markdown-pending')?.textContent)).toEqual([large('first'), large('second')]);
      expect(view.container.querySelector('strong')).toBeNull();

      act(() => vi.advanceTimersToNextTimer());
      expect(texts().map((text) => text.querySelector('strong')?.textContent ?? 'as written')).toEqual(['first', 'as written']);

      act(() => vi.advanceTimersToNextTimer());
      expect(texts().map((text) => text.querySelector('strong')?.textContent)).toEqual(['first', 'second']);
      expect(view.container.querySelector('.markdown-pending')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('that fails to parse shows the error in its own place', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.useFakeTimers();
    try {
      const view = render(<Markdown text={`${large('x')} ${UNDRAWABLE}`} />);
      act(() => vi.advanceTimersToNextTimer());
      expect(view.container.querySelector('[role=alert]')?.textContent).toBe('This text could not be shown: the parser gave up');
    } finally {
      vi.useRealTimers();
      vi.mocked(console.error).mockRestore();
    }
  });
});
