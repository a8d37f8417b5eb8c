// The one view of Markdown text (descriptions, comments, transcript lines): the
// GitHub flavour, raw HTML shown as text, task keys of the open project turned
// into task links with a hover card, outside links opened through the opener,
// and an optional highlight of a search text. Each text is drawn on its own: one
// that fails shows a short error in its place and the page around it goes on.
import { HoverCard } from 'radix-ui';
import { memo, useMemo, type MouseEvent, type ReactNode } from 'react';
import { getAppStore, useApp } from '../store/app_store';
import { taskKey } from '../store/format';
import { openExternalLink } from '../store/open_link';
import { memoSelector, selectProjectKey } from '../store/selectors';
import { occurrencesPattern } from '../store/text_match';
import type { Task } from '../store/types';
import { ErrorBoundary, errorMessage } from './ErrorBoundary';
import { markdownElements, type MarkdownParts } from './markdown_elements';
import { parseMarkdown, taskKeyPattern } from './markdown_rules';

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

function TaskLink({ task, projectKey, children }: { task: Task; projectKey: string; children: ReactNode }) {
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
          <p className="task-hover-description clamp-3">{task.description || 'No description'}</p>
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

function MarkdownBody({ text, highlight }: { text: string; highlight: string }) {
  const projectKey = useApp(selectProjectKey);
  const tokens = useMemo(() => parseMarkdown(text), [text]);
  const elements = useMemo(() => {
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
  }, [tokens, projectKey, highlight]);
  return <>{elements}</>;
}

const failedText = (error: unknown) => (
  <p className="markdown-failure" role="alert">
    This text could not be shown: {errorMessage(error)}
  </p>
);

export const Markdown = memo(function Markdown({ text, highlight = '', className }: MarkdownProps) {
  return (
    <div className={className ? `markdown ${className}` : 'markdown'}>
      <ErrorBoundary resetKey={text} fallback={failedText}>
        <MarkdownBody text={text} highlight={highlight} />
      </ErrorBoundary>
    </div>
  );
});
