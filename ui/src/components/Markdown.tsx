// The one view of Markdown text (descriptions, comments, transcript lines): the
// GitHub flavour, raw HTML shown as text, task keys of the open project turned
// into task links with a hover card, outside links opened through the opener,
// and an optional highlight of a search text. Each text is drawn on its own: one
// that fails shows a short error in its place and the page around it goes on. A
// large text shows as written until it has been parsed in a task of its own.
import type { Token } from 'markdown-it';
import { HoverCard } from 'radix-ui';
import { memo, useEffect, useMemo, useState, type MouseEvent, type ReactNode } from 'react';
import { getAppStore, useApp } from '../store/app_store';
import { taskKey } from '../store/format';
import { openExternalLink } from '../store/open_link';
import { memoSelector, selectProjectKey } from '../store/selectors';
import { occurrencesPattern } from '../store/text_match';
import type { TaskSummary } from '../store/types';
import { ErrorBoundary, errorMessage } from './ErrorBoundary';
import { markdownElements, type MarkdownParts } from './markdown_elements';
import { parseMarkdown, taskKeyPattern } from './markdown_rules';
import { parseLater, type Parsed } from './parse_later';

// The tasks of the open project by number, top-level tasks and sub-tasks alike.
const selectTasksByNumber = memoSelector(
  (state) => [state.tasks, state.allSubtasks],
  (state) => new Map([...state.tasks, ...state.allSubtasks].map((task) => [task.number, task])),
);

// A task key in the text: a link while a task of the open project has that number,
// plain text otherwise. Each link follows its own task, so the text around it is
// not rendered again when some other task changes.
function TaskKeyLink({ number, projectKey, children }: { number: number; projectKey: string; children: ReactNode }) {
  const task = useApp((state) => selectTasksByNumber(state).get(number));
  if (!task) return <>{children}</>;
  return (
    <TaskLink task={task} projectKey={projectKey}>
      {children}
    </TaskLink>
  );
}

// The hover card's description. The task lists hold no descriptions: the task is
// read when its card opens, unless it is the one open in the detail.
function HoverDescription({ taskId }: { taskId: string }) {
  const held = useApp((state) => (state.detailTask?.id === taskId ? state.detailTask.description : null));
  const readWholeTask = useApp((state) => state.readWholeTask);
  const [read, setRead] = useState<{ taskId: string; description: string } | null>(null);
  useEffect(() => {
    if (held !== null) return;
    let shown = true;
    void readWholeTask(taskId).then((task) => shown && task && setRead({ taskId, description: task.description }));
    return () => {
      shown = false;
    };
  }, [taskId, held, readWholeTask]);
  const description = held ?? (read?.taskId === taskId ? read.description : null);
  if (description === null) return null;
  return <p className="task-hover-description clamp-3">{description || 'No description'}</p>;
}

function TaskLink({ task, projectKey, children }: { task: TaskSummary; projectKey: string; children: ReactNode }) {
  const open = (event: MouseEvent) => {
    // The click must not reach the description around it, which would start editing.
    event.stopPropagation();
    event.preventDefault();
    getAppStore().getState().selectTask(task.id);
  };
  return (
    <HoverCard.Root openDelay={300}>
      <HoverCard.Trigger asChild>
        <button type="button" className="task-link" onClick={open}>
          {children}
        </button>
      </HoverCard.Trigger>
      <HoverCard.Portal>
        <HoverCard.Content className="task-hover-card" sideOffset={4}>
          <strong>
            {taskKey(projectKey, task)}: {task.title}
          </strong>
          <HoverDescription taskId={task.id} />
        </HoverCard.Content>
      </HoverCard.Portal>
    </HoverCard.Root>
  );
}

function ExternalLink({ href, children }: { href: string; children: ReactNode }) {
  const open = (event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    openExternalLink(href);
  };
  // An emptied address leads nowhere: no href at all, so a click cannot reload the page.
  return (
    <a href={href === '' ? undefined : href} target="_blank" rel="noopener noreferrer" onClick={open}>
      {children}
    </a>
  );
}

interface MarkdownProps {
  text: string;
  highlight?: string;
  className?: string;
}

// Texts up to this length are parsed as they are drawn, which takes a few tens of
// milliseconds at most; a longer one is parsed later, and laid out by the page
// only while it is on screen.
const PARSED_AT_ONCE = 20_000;

// The tokens of the text, or null while a large text waits to be parsed. A text
// that failed to parse fails here, in its own place.
function useTokens(text: string): Token[] | null {
  const atOnce = text.length <= PARSED_AT_ONCE;
  const now = useMemo(() => (atOnce ? parseMarkdown(text) : null), [text, atOnce]);
  const [later, setLater] = useState<Parsed | null>(null);
  useEffect(() => (atOnce ? undefined : parseLater(text, setLater)), [text, atOnce]);
  if (atOnce) return now;
  if (later?.text !== text) return null;
  if ('failure' in later) throw later.failure;
  return later.tokens;
}

function MarkdownBody({ text, highlight, className }: { text: string; highlight: string; className: string }) {
  const projectKey = useApp(selectProjectKey);
  const tokens = useTokens(text);
  const elements = useMemo(() => {
    if (tokens === null) return <p className="markdown-pending">{text}</p>;
    const parts: MarkdownParts = {
      taskKeys: projectKey === '' ? null : taskKeyPattern(projectKey),
      highlight: highlight === '' ? null : occurrencesPattern(highlight),
      taskLink: (number, children, key) => (
        <TaskKeyLink key={key} number={number} projectKey={projectKey}>
          {children}
        </TaskKeyLink>
      ),
      outsideLink: (href, children, key) => (
        <ExternalLink key={key} href={href}>
          {children}
        </ExternalLink>
      ),
    };
    return markdownElements(tokens, parts);
  }, [tokens, text, projectKey, highlight]);
  // A large text, once parsed, is drawn into an element of its own, which the page
  // builds whole before putting it in place: put into the element already there,
  // its elements would be placed one by one, each after a search among the others.
  const large = text.length > PARSED_AT_ONCE;
  return (
    <div key={tokens === null ? 'as written' : 'parsed'} className={large ? `${className} markdown-large` : className}>
      {elements}
    </div>
  );
}

export const Markdown = memo(function Markdown({ text, highlight = '', className }: MarkdownProps) {
  const classes = className ? `markdown ${className}` : 'markdown';
  const failedText = (error: unknown) => (
    <div className={classes}>
      <p className="markdown-failure" role="alert">
        This text could not be shown: {errorMessage(error)}
      </p>
    </div>
  );
  return (
    <ErrorBoundary resetKey={text} fallback={failedText}>
      <MarkdownBody text={text} highlight={highlight} className={classes} />
    </ErrorBoundary>
  );
});
