// The description: rendered Markdown that turns into the mention editor when
// clicked; leaving the editor saves the text as typed when it changed. A file
// picked in the editor becomes a code reference at once.
import { useEffect, useRef, useState } from 'react';
import { Markdown } from '../../components/Markdown';
import { MentionEditor } from '../../components/MentionEditor';
import { useApp } from '../../store/app_store';
import type { RepoFile } from '../../store/types';
import { useTaskFields } from './useTaskFields';
import { useWorkingCopy } from './useWorkingCopy';

export const DESCRIPTION_PLACEHOLDER = 'Add a description…  (@ to reference a file, / for a skill)';

export function useAddPickedFile(taskId: string): (file: RepoFile) => void {
  const addCodeRef = useApp((state) => state.addCodeRef);
  return (file) => void addCodeRef(taskId, file.repo, file.path);
}

export function DescriptionSection() {
  const task = useTaskFields('id', 'description');
  const setDescription = useApp((state) => state.setDescription);
  const addPickedFile = useAddPickedFile(task.id);
  const [draft, setDraft] = useWorkingCopy(task.description, task.id);
  const [editing, setEditing] = useState(false);
  const editor = useRef<HTMLTextAreaElement | null>(null);

  useEffect(() => setEditing(false), [task.id]);
  useEffect(() => {
    if (editing) editor.current?.focus();
  }, [editing]);

  function leave() {
    // Sent as typed, not trimmed: a trailing blank is part of the text.
    if (draft !== task.description) void setDescription(task.id, draft);
    setEditing(false);
  }

  return (
    <section className="detail-section" aria-label="Description">
      {draft !== '' && !editing ? (
        <div className="description-view" onClick={() => setEditing(true)}>
          <Markdown text={draft} />
        </div>
      ) : (
        <MentionEditor
          label="Description"
          editorRef={editor}
          value={draft}
          onChange={(text) => {
            // Typing into an empty description is editing it too.
            setEditing(true);
            setDraft(text);
          }}
          onLeave={leave}
          onFilePicked={addPickedFile}
          placeholder={DESCRIPTION_PLACEHOLDER}
          rows={4}
          maxHeight={800}
        />
      )}
    </section>
  );
}
