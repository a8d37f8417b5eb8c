// "Agent transcript": the agent's conversation for one working span of a
// session, asked for once per row and kept, with a search over its lines.
import { useState } from 'react';
import { Markdown } from '../../components/Markdown';
import { Modal } from '../../components/Modal';
import { useApp } from '../../store/app_store';
import { includesIgnoringCase } from '../../store/text_match';
import type { TranscriptLine } from '../../store/types';
import type { TranscriptSpan } from './timeline';

// Answers kept by event id for as long as the detail shows the task.
export type TranscriptCache = Map<string, TranscriptLine[]>;

interface TranscriptViewerProps {
  eventId: string;
  span: TranscriptSpan;
  cache: TranscriptCache;
}

export function TranscriptLink({ eventId, span, cache }: TranscriptViewerProps) {
  const transcriptSlice = useApp((state) => state.transcriptSlice);
  const [open, setOpen] = useState(false);
  const [lines, setLines] = useState<TranscriptLine[] | null>(() => cache.get(eventId) ?? null);
  const [loading, setLoading] = useState(false);
  const [search, setSearch] = useState('');

  async function show() {
    setOpen(true);
    const kept = cache.get(eventId);
    if (kept) {
      setLines(kept);
      return;
    }
    setLoading(true);
    const answer = await transcriptSlice(span.sessionId, span.from, span.to);
    setLoading(false);
    // A failed call leaves the dialog empty; the next opening asks again.
    if (answer === null) return;
    cache.set(eventId, answer);
    setLines(answer);
  }

  const query = search.trim();
  const shown = lines?.filter((line) => query === '' || includesIgnoringCase(line.text, query)) ?? [];

  return (
    <>
      <button type="button" className="link-button small" onClick={() => void show()}>
        View transcript
      </button>
      <Modal
        open={open}
        onOpenChange={(next) => {
          setOpen(next);
          if (!next) setSearch('');
        }}
        title="Agent transcript"
        description="The agent's conversation for this working span. Saved by Corvanite, for reference only."
        className="transcript-dialog"
      >
        {loading ? (
          <p className="section-note">Loading…</p>
        ) : lines === null ? null : lines.length === 0 ? (
          <p className="section-note">No transcript was found for this session.</p>
        ) : (
          <>
            <input
              className="text-input small"
              aria-label="Search transcript"
              placeholder="Search transcript…"
              value={search}
              onChange={(event) => setSearch(event.target.value)}
            />
            <div className="transcript-lines">
              {shown.length === 0 ? (
                <p className="section-note">No messages match “{query}”.</p>
              ) : (
                shown.map((line, index) => (
                  <article key={line.uuid ?? index} className="transcript-line">
                    <h4 className="transcript-role">{line.role}</h4>
                    <Markdown text={line.text === '' ? '_(no text)_' : line.text} highlight={query} />
                  </article>
                ))
              )}
            </div>
          </>
        )}
      </Modal>
    </>
  );
}
