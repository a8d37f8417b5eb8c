// A multi-line text area that completes references while the user types: a file
// of the project's repositories after "@" (which the owner may add as a code
// reference) and one of the agent's skills after "/".
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type Ref } from 'react';
import { createPortal } from 'react-dom';
import { useApp } from '../store/app_store';
import type { RepoFile, Skill } from '../store/types';
import {
  applyPick,
  detectCompletion,
  matchingFiles,
  matchingSkills,
  placePopup,
  referenceOf,
  type Completion,
  type PopupPlacement,
} from './mention';
import { usePendingCaret } from './usePendingCaret';

// The popup stays a moment after the area loses the focus, so that a press on an
// entry still lands.
const CLOSE_DELAY_MS = 120;

interface MentionEditorProps {
  value: string;
  onChange(value: string): void;
  onLeave?(): void;
  onFilePicked?(file: RepoFile): void;
  onKeyDown?(event: KeyboardEvent<HTMLTextAreaElement>): void;
  placeholder?: string;
  rows?: number;
  maxHeight?: number;
  label: string;
  editorRef?: Ref<HTMLTextAreaElement>;
}

// The area grows with its content from its number of rows up to the maximum.
function fitHeight(area: HTMLTextAreaElement, rows: number, maxHeight: number): void {
  const style = getComputedStyle(area);
  const px = (value: string) => parseFloat(value) || 0;
  const lineHeight = px(style.lineHeight) || 1.4 * (px(style.fontSize) || 14);
  const frame = px(style.paddingTop) + px(style.paddingBottom) + px(style.borderTopWidth) + px(style.borderBottomWidth);
  area.style.height = 'auto';
  const content = area.scrollHeight + px(style.borderTopWidth) + px(style.borderBottomWidth);
  const height = Math.min(Math.max(content, lineHeight * rows + frame), maxHeight);
  area.style.height = `${height}px`;
  area.style.overflowY = content > maxHeight ? 'auto' : 'hidden';
}

// Each list is loaded at most once while the editor exists; an empty answer is
// asked for again when the next completion of its kind starts.
function useReferenceList<T>(load: () => Promise<T[]>): [T[], () => void] {
  const [items, setItems] = useState<T[]>([]);
  const loading = useRef(false);
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);
  const ensure = () => {
    if (items.length > 0 || loading.current) return;
    loading.current = true;
    void load().then((loaded) => {
      loading.current = false;
      if (alive.current) setItems(loaded);
    });
  };
  return [items, ensure];
}

export function MentionEditor({
  value,
  onChange,
  onLeave,
  onFilePicked,
  onKeyDown,
  placeholder,
  rows = 4,
  maxHeight,
  label,
  editorRef,
}: MentionEditorProps) {
  const listRepoFiles = useApp((state) => state.listRepoFiles);
  const listSkills = useApp((state) => state.listSkills);
  const [files, ensureFiles] = useReferenceList<RepoFile>(listRepoFiles);
  const [skills, ensureSkills] = useReferenceList<Skill>(listSkills);
  const [completion, setCompletion] = useState<Completion | null>(null);
  const [highlighted, setHighlighted] = useState(0);
  const [placement, setPlacement] = useState<PopupPlacement | null>(null);
  const area = useRef<HTMLTextAreaElement | null>(null);
  const popup = useRef<HTMLUListElement>(null);
  const placeCaret = usePendingCaret(area, value);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const entries: (RepoFile | Skill)[] =
    completion === null ? [] : completion.kind === 'file' ? matchingFiles(files, completion.query) : matchingSkills(skills, completion.query);
  const shown = completion !== null && entries.length > 0;

  const setArea = (element: HTMLTextAreaElement | null) => {
    area.current = element;
    if (typeof editorRef === 'function') editorRef(element);
    else if (editorRef) editorRef.current = element;
  };

  useLayoutEffect(() => {
    if (area.current && maxHeight !== undefined) fitHeight(area.current, rows, maxHeight);
  }, [value, rows, maxHeight]);

  // The popup follows the area when the window scrolls or resizes.
  useLayoutEffect(() => {
    if (!shown) return;
    const place = () => area.current && setPlacement(placePopup(area.current.getBoundingClientRect(), window.innerHeight));
    place();
    window.addEventListener('scroll', place, true);
    window.addEventListener('resize', place);
    return () => {
      window.removeEventListener('scroll', place, true);
      window.removeEventListener('resize', place);
    };
  }, [shown]);

  useEffect(() => {
    popup.current?.children[highlighted]?.scrollIntoView({ block: 'nearest' });
  }, [highlighted, shown]);

  useEffect(() => () => clearTimeout(closeTimer.current), []);

  function change(text: string, caret: number) {
    onChange(text);
    const next = detectCompletion(text, caret);
    const starts = next !== null && (completion === null || completion.kind !== next.kind || completion.start !== next.start);
    if (starts) (next.kind === 'file' ? ensureFiles : ensureSkills)();
    setCompletion(next);
    setHighlighted(0);
  }

  function pick(entry: RepoFile | Skill) {
    if (!completion) return;
    const next = applyPick(value, completion, referenceOf(completion.kind, entry));
    setCompletion(null);
    // The caret goes after the inserted reference, and the area keeps the focus.
    placeCaret(next.caret);
    onChange(next.text);
    if (completion.kind === 'file') onFilePicked?.(entry as RepoFile);
  }

  function handleKeyDown(event: KeyboardEvent<HTMLTextAreaElement>) {
    if (shown) {
      const step = { ArrowDown: 1, ArrowUp: -1 }[event.key as 'ArrowDown' | 'ArrowUp'];
      if (step !== undefined) {
        event.preventDefault();
        setHighlighted((index) => Math.max(0, Math.min(entries.length - 1, index + step)));
        return;
      }
      if (event.key === 'Enter' || event.key === 'Tab') {
        event.preventDefault();
        pick(entries[Math.min(highlighted, entries.length - 1)]);
        return;
      }
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        setCompletion(null);
        return;
      }
    } else if (event.key === 'Escape') {
      // Escape leaves the text and goes no further.
      event.preventDefault();
      event.stopPropagation();
      event.currentTarget.blur();
      return;
    }
    onKeyDown?.(event);
  }

  return (
    <>
      <textarea
        ref={setArea}
        className="text-input mention-editor"
        aria-label={label}
        rows={rows}
        placeholder={placeholder}
        value={value}
        aria-autocomplete="list"
        aria-expanded={shown}
        onChange={(event) => change(event.target.value, event.target.selectionEnd ?? event.target.value.length)}
        onKeyDown={handleKeyDown}
        onFocus={() => clearTimeout(closeTimer.current)}
        onBlur={() => {
          onLeave?.();
          closeTimer.current = setTimeout(() => setCompletion(null), CLOSE_DELAY_MS);
        }}
      />
      {shown &&
        placement &&
        createPortal(
          <ul
            ref={popup}
            className="mention-popup"
            role="listbox"
            aria-label={completion.kind === 'file' ? 'Files' : 'Skills'}
            style={{
              top: placement.top ?? undefined,
              bottom: placement.bottom ?? undefined,
              left: placement.left,
              width: placement.width,
              maxHeight: placement.maxHeight,
            }}
          >
            {entries.map((entry, index) => (
              <li
                key={'path' in entry ? `${entry.repo}/${entry.path}` : entry.name}
                role="option"
                aria-selected={index === highlighted}
                className={index === highlighted ? 'mention-entry highlighted' : 'mention-entry'}
                onMouseDown={(event) => {
                  event.preventDefault();
                  pick(entry);
                }}
              >
                {'path' in entry ? (
                  <>
                    <span className="mention-repo">{entry.repo}</span>
                    <span className="mention-path">{entry.path}</span>
                  </>
                ) : (
                  <>
                    <span className="mention-skill">/{entry.name}</span>
                    <span className="mention-description">{entry.description}</span>
                  </>
                )}
              </li>
            ))}
          </ul>,
          document.body,
        )}
    </>
  );
}
