// "Activity": the task's event log as sentences with icons and times, runs of
// like events folded into groups that expand, comments rendered, and a
// transcript link on every agent-session event.
import {
  Ban,
  Bot,
  Check,
  ChevronDown,
  ChevronRight,
  Circle,
  CircleAlert,
  CircleQuestionMark,
  Flag,
  GitBranchPlus,
  GitCommitHorizontal,
  GitMerge,
  GitPullRequest,
  Hash,
  Link,
  MessageSquare,
  MessageSquareWarning,
  MessagesSquare,
  Pause,
  Pencil,
  PencilLine,
  Play,
  Reply,
  ShieldCheck,
  Square,
  Tag,
  Target,
  TriangleAlert,
  Unlink,
  User,
  type LucideIcon,
} from 'lucide-react';
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from 'react';
import { StateIcon } from '../../components/icons';
import { Markdown } from '../../components/Markdown';
import { useApp } from '../../store/app_store';
import { formatEventTime, isoTime } from '../../store/format';
import { isTaskState } from '../../store/task_meta';
import type { TaskEvent } from '../../store/types';
import {
  actorName,
  groupEvents,
  hasTranscript,
  isKnownStopReason,
  isSignal,
  sentenceOf,
  summaryOf,
  transcriptSpan,
  type EventGroup,
  type TranscriptSpan,
} from './timeline';
import { TranscriptLink, type TranscriptCache } from './TranscriptViewer';
import { GenerateSubtasksButton } from './GenerateSubtasksButton';

type IconSpec = [LucideIcon, string];

const ICONS: Record<string, IconSpec> = {
  task_created: [Flag, 'muted'],
  number_assigned: [Hash, 'muted'],
  title_changed: [PencilLine, 'muted'],
  description_changed: [Pencil, 'muted'],
  assignee_changed: [User, 'muted'],
  label_added: [Tag, 'muted'],
  label_removed: [Tag, 'muted'],
  initiative_changed: [Target, 'muted'],
  model_changed: [Bot, 'muted'],
  code_ref_added: [Link, 'muted'],
  code_ref_removed: [Unlink, 'muted'],
  session_started: [Play, 'tone-text-yellow'],
  session_paused: [Pause, 'muted'],
  session_resumed: [Play, 'tone-text-yellow'],
  commit_recorded: [GitCommitHorizontal, 'muted'],
  planning_session_started: [MessagesSquare, 'muted'],
  review_comment_added: [MessageSquareWarning, 'tone-text-orange'],
  pr_created: [GitPullRequest, 'tone-text-blue'],
  merged: [GitMerge, 'tone-text-green'],
  rebased: [GitBranchPlus, 'tone-text-blue'],
};

const DECISION_ICONS: Record<string, IconSpec> = {
  auto_accepted: [ShieldCheck, 'muted'],
  user_accepted: [Check, 'muted'],
  denied: [Ban, 'tone-text-red'],
};

const COMMENT_ICONS: Record<string, IconSpec> = {
  question: [CircleQuestionMark, 'tone-text-blue'],
  answer: [Reply, 'tone-text-blue'],
};

const UNKNOWN_ICON: IconSpec = [Circle, 'muted'];

function pick(table: Record<string, IconSpec>, key: unknown, fallback: IconSpec): IconSpec {
  return typeof key === 'string' && Object.hasOwn(table, key) ? table[key] : fallback;
}

function specOf(event: TaskEvent): IconSpec {
  const { type, ...payload } = event.payload;
  switch (type) {
    case 'priority_changed':
      return [payload.priority === 'urgent' ? TriangleAlert : Flag, `priority-${String(payload.priority)}`];
    case 'comment_added':
      return pick(COMMENT_ICONS, payload.kind, [MessageSquare, 'muted']);
    case 'session_stopped':
      return isKnownStopReason(event) ? [Square, 'muted'] : [CircleAlert, 'tone-text-red'];
    case 'tool_call_resolved':
      return pick(DECISION_ICONS, payload.decision, [ShieldCheck, 'muted']);
    default:
      return pick(ICONS, type, UNKNOWN_ICON);
  }
}

// A state change shows the state's own icon and colour.
function EventIcon({ event }: { event: TaskEvent }) {
  const state = event.payload.state;
  let glyph: ReactNode;
  if (event.payload.type === 'state_changed' && isTaskState(state)) {
    glyph = <StateIcon state={state} size={13} />;
  } else {
    const [Icon, tone] = specOf(event);
    glyph = <Icon size={13} className={tone} />;
  }
  return (
    <span className={isSignal(event) ? 'event-icon signal' : 'event-icon'} aria-hidden>
      {glyph}
    </span>
  );
}

const isComment = (event: TaskEvent) => event.payload.type === 'comment_added' || event.payload.type === 'review_comment_added';

// Drawn again only when its own event or span changes, so that an edit, which adds
// an event, draws only the new row.
const EventRow = memo(function EventRow({ event, span, cache }: { event: TaskEvent; span?: TranscriptSpan; cache: TranscriptCache }) {
  const sentence = sentenceOf(event);
  const signal = isSignal(event);
  return (
    <li className="event-row">
      <div className="event-line">
        <EventIcon event={event} />
        <span className="event-actor">{actorName(event.actor)}</span>
        {event.payload.type === 'review_comment_added' && <span className="event-sentence">commented on the review</span>}
        {sentence !== null && <span className={signal ? 'event-sentence signal' : 'event-sentence'}>{sentence}</span>}
        {span && <TranscriptLink eventId={event.id} span={span} cache={cache} />}
        <time className="event-time" dateTime={isoTime(event.timestamp)}>
          {formatEventTime(event.timestamp)}
        </time>
      </div>
      {isComment(event) && (
        <div className="comment-body" data-selectable>
          <Markdown text={String(event.payload.body ?? '')} />
          {event.payload.type === 'comment_added' && <GenerateSubtasksButton taskId={event.taskId} comment={String(event.payload.body ?? '')} />}
        </div>
      )}
    </li>
  );
});

interface GroupRowProps {
  group: EventGroup;
  expanded: boolean;
  onToggle(key: string): void;
  spans: ReadonlyMap<string, TranscriptSpan>;
  cache: TranscriptCache;
}

// The timeline's groups are built anew whenever an event arrives; a group holds a
// run of the log, so the same first event, count and last event mean the same
// events, and the row is drawn again only when those change (or, opened, its spans).
const sameGroupRow = (before: GroupRowProps, after: GroupRowProps): boolean =>
  before.group.key === after.group.key &&
  before.group.events.length === after.group.events.length &&
  before.group.events.at(-1) === after.group.events.at(-1) &&
  before.expanded === after.expanded &&
  before.onToggle === after.onToggle &&
  before.cache === after.cache &&
  (!after.expanded || before.spans === after.spans);

const GroupRow = memo(function GroupRow({ group, expanded, onToggle, spans, cache }: GroupRowProps) {
  const last = group.events[group.events.length - 1];
  const signal = group.events.some(isSignal);
  return (
    <li className="event-row">
      <button type="button" className="event-line group-toggle" aria-expanded={expanded} onClick={() => onToggle(group.key)}>
        {expanded ? <ChevronDown size={12} aria-hidden /> : <ChevronRight size={12} aria-hidden />}
        <EventIcon event={last} />
        <span className={signal ? 'event-sentence signal' : 'event-sentence'}>{summaryOf(group)}</span>
        <time className="event-time">{formatEventTime(last.timestamp)}</time>
      </button>
      {expanded && (
        <ul className="event-group">
          {group.events.map((event) => (
            <EventRow key={event.id} event={event} span={spans.get(event.id)} cache={cache} />
          ))}
        </ul>
      )}
    </li>
  );
}, sameGroupRow);

// The top of a timeline that holds only the newest part of a long log: the older
// events are read when it scrolls into view, or on a press. It stays one element
// while pages are read, so a timeline whose new page left it in view reads no
// further page until it is scrolled to again.
function OlderEvents({ onAsk }: { onAsk(): void }) {
  const hasOlder = useApp((state) => state.detailHasOlderEvents);
  const loadOlderEvents = useApp((state) => state.loadOlderEvents);
  const element = useRef<HTMLLIElement>(null);
  const ask = useRef(onAsk);
  ask.current = onAsk;
  useEffect(() => {
    const target = element.current;
    if (!hasOlder || !target || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => {
      if (!entries.some((entry) => entry.isIntersecting)) return;
      ask.current();
      void loadOlderEvents();
    });
    observer.observe(target);
    return () => observer.disconnect();
  }, [hasOlder, loadOlderEvents]);
  if (!hasOlder) return null;
  return (
    <li ref={element} className="event-row older-events">
      <button
        type="button"
        className="link-button"
        onClick={() => {
          onAsk();
          void loadOlderEvents();
        }}
      >
        Show earlier activity
      </button>
    </li>
  );
}

// When older events are put in above, the body is scrolled by their height, so that
// what the user was reading stays where it was. The body is measured when they are
// asked for, not at every drawing: a measure makes the browser lay the page out
// there and then, and an edit, which draws the timeline again, would pay for it.
// Returns what to call when older events are asked for.
function useKeptPlaceAsOlderArrive(section: RefObject<HTMLElement | null>, events: readonly TaskEvent[]): () => void {
  const firstShown = useRef<string | undefined>(undefined);
  const heightWhenAsked = useRef<number | null>(null);
  useLayoutEffect(() => {
    const previous = firstShown.current;
    const first = events[0]?.id;
    firstShown.current = first;
    if (heightWhenAsked.current === null || first === previous || !events.some((event) => event.id === previous)) return;
    const body = scrollingBody(section);
    if (!body) return;
    body.scrollTop += body.scrollHeight - heightWhenAsked.current;
    heightWhenAsked.current = null;
  }, [events, section]);
  return () => {
    heightWhenAsked.current = scrollingBody(section)?.scrollHeight ?? null;
  };
}

// The detail page's body, which scrolls the timeline in it.
function scrollingBody(section: RefObject<HTMLElement | null>): Element | null {
  return section.current?.closest('.detail-body') ?? null;
}

// Drawn again only when the events change, not with every new copy of the task.
export const ActivityTimeline = memo(function ActivityTimeline({ taskId }: { taskId: string }) {
  const events = useApp((state) => state.detailEvents);
  const groups = useMemo(() => groupEvents(events), [events]);
  // The working span of each agent-session event, by event id.
  const spans = useMemo(
    () => new Map(events.filter(hasTranscript).map((event) => [event.id, transcriptSpan(events, event)])),
    [events],
  );
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const cache = useRef<{ taskId: string; lines: TranscriptCache }>({ taskId, lines: new Map() });
  if (cache.current.taskId !== taskId) cache.current = { taskId, lines: new Map() };
  const section = useRef<HTMLElement>(null);
  const askedForOlder = useKeptPlaceAsOlderArrive(section, events);

  const toggle = useCallback(
    (key: string) =>
      setExpanded((current) => {
        const next = new Set(current);
        if (!next.delete(key)) next.add(key);
        return next;
      }),
    [],
  );

  return (
    <section ref={section} className="detail-section" aria-label="Activity">
      <h2 className="section-heading">Activity</h2>
      <ul className="timeline">
        <OlderEvents onAsk={askedForOlder} />
        {groups.map((group) =>
          group.events.length === 1 ? (
            <EventRow key={group.key} event={group.events[0]} span={spans.get(group.events[0].id)} cache={cache.current.lines} />
          ) : (
            <GroupRow
              key={group.key}
              group={group}
              expanded={expanded.has(group.key)}
              onToggle={toggle}
              spans={spans}
              cache={cache.current.lines}
            />
          ),
        )}
      </ul>
    </section>
  );
});
