// What the mention editor completes while the user types: a file of the
// project's repositories after "@", one of the agent's skills after "/".
import type { RepoFile, Skill } from '../store/types';

export type CompletionKind = 'file' | 'skill';

export interface Completion {
  kind: CompletionKind;
  // Where its "@" or "/" stands in the text.
  start: number;
  query: string;
}

export const MAX_ENTRIES = 8;
const WHITE_SPACE = /\s/;

// The completion the text up to the caret asks for, or null.
export function detectCompletion(text: string, caret: number): Completion | null {
  const before = text.slice(0, caret);
  const at = before.lastIndexOf('@');
  if (at !== -1 && !WHITE_SPACE.test(before.slice(at + 1))) {
    return { kind: 'file', start: at, query: before.slice(at + 1) };
  }
  const slash = before.lastIndexOf('/');
  if (slash !== -1 && (slash === 0 || WHITE_SPACE.test(before[slash - 1])) && !WHITE_SPACE.test(before.slice(slash + 1))) {
    return { kind: 'skill', start: slash, query: before.slice(slash + 1) };
  }
  return null;
}

export const fileText = (file: RepoFile) => `${file.repo}/${file.path}`;

function firstMatching<T>(items: readonly T[], query: string, textOf: (item: T) => string): T[] {
  const needle = query.toLowerCase();
  const found: T[] = [];
  for (const item of items) {
    if (textOf(item).toLowerCase().includes(needle)) found.push(item);
    if (found.length === MAX_ENTRIES) break;
  }
  return found;
}

export const matchingFiles = (files: readonly RepoFile[], query: string) => firstMatching(files, query, fileText);

export const matchingSkills = (skills: readonly Skill[], query: string) =>
  firstMatching(skills, query, (skill) => `${skill.name} ${skill.description}`);

// The "@" or "/" and the query are replaced by the picked reference and a blank;
// the caret goes after that blank.
export function applyPick(text: string, completion: Completion, reference: string): { text: string; caret: number } {
  const end = completion.start + 1 + completion.query.length;
  const inserted = `${reference} `;
  return { text: text.slice(0, completion.start) + inserted + text.slice(end), caret: completion.start + inserted.length };
}

export const referenceOf = (kind: CompletionKind, entry: RepoFile | Skill) =>
  kind === 'file' ? `@${fileText(entry as RepoFile)}` : `/${(entry as Skill).name}`;

export interface PopupPlacement {
  top: number | null;
  bottom: number | null;
  left: number;
  width: number;
  maxHeight: number;
}

const GAP_PX = 4;
const MARGIN_PX = 8;
const MIN_BELOW_PX = 160;

// Below the field unless too little room is left there and more above it; as high
// as that side allows, between 80 and 256 pixels.
export function placePopup(field: Pick<DOMRect, 'top' | 'bottom' | 'left' | 'width'>, viewportHeight: number): PopupPlacement {
  const below = viewportHeight - field.bottom - GAP_PX - MARGIN_PX;
  const above = field.top - GAP_PX - MARGIN_PX;
  const clamp = (px: number) => Math.max(80, Math.min(256, px));
  const common = { left: field.left, width: field.width };
  if (below < MIN_BELOW_PX && above > below) {
    return { ...common, top: null, bottom: viewportHeight - field.top + GAP_PX, maxHeight: clamp(above) };
  }
  return { ...common, top: field.bottom + GAP_PX, bottom: null, maxHeight: clamp(below) };
}
