// The one view of Markdown text (descriptions, comments, transcript lines): the
// GitHub flavour, raw HTML shown as text, task keys of the open project turned
// into task links with a hover card, outside links opened through the opener,
// and an optional highlight of a search text.
import { HoverCard } from 'radix-ui';
import { memo, useMemo, type MouseEvent, type ReactNode } from 'react';
import ReactMarkdown, { type Components, type Options } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { getAppStore, useApp } from '../store/app_store';
import { taskKey } from '../store/format';
import { openExternalLink } from '../store/open_link';
import { memoSelector, selectProjectKey } from '../store/selectors';
import type { Task } from '../store/types';
import { rehypeHighlight, remarkHtmlAsText, remarkTaskLinks, taskNumberOf, transformUrl } from './markdown_rules';

type PluginList = NonNullable<Options['remarkPlugins']>;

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

export const Markdown = memo(function Markdown({ text, highlight = '', className }: MarkdownProps) {
  const projectKey = useApp(selectProjectKey);

  const remarkPlugins = useMemo(
    () => [remarkGfm, remarkHtmlAsText, [remarkTaskLinks, { projectKey }]] satisfies PluginList,
    [projectKey],
  );
  const rehypePlugins = useMemo(() => [[rehypeHighlight, { text: highlight }]] satisfies PluginList, [highlight]);
  const components = useMemo<Components>(
    () => ({
      a({ href, children }) {
        const number = taskNumberOf(href);
        if (number === null) return <ExternalLink href={href ?? ''}>{children}</ExternalLink>;
        return (
          <TaskKeyLink number={number} projectKey={projectKey}>
            {children}
          </TaskKeyLink>
        );
      },
      input: ({ type, checked }) =>
        type === 'checkbox' ? <input type="checkbox" checked={checked === true} disabled readOnly /> : null,
      table: ({ children }) => (
        <div className="markdown-table">
          <table>{children}</table>
        </div>
      ),
    }),
    [projectKey],
  );

  return (
    <div className={className ? `markdown ${className}` : 'markdown'}>
      <ReactMarkdown
        remarkPlugins={remarkPlugins}
        rehypePlugins={rehypePlugins}
        components={components}
        urlTransform={transformUrl}
      >
        {text}
      </ReactMarkdown>
    </div>
  );
});
