// The task's code references as chips, each checked against its repository
// (a reference to a file that is gone is marked stale) and removable.
import { FileCode, TriangleAlert, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { IconButton } from '../../components/IconButton';
import { Tip } from '../../components/Tip';
import { useApp } from '../../store/app_store';
import type { ResolvedCodeRef } from '../../store/types';
import { useTaskFields } from './useTaskFields';

export function CodeRefSection() {
  const task = useTaskFields('id', 'updatedAt', 'codeRefs');
  const resolveCodeRefs = useApp((state) => state.resolveCodeRefs);
  const removeCodeRef = useApp((state) => state.removeCodeRef);
  const [resolved, setResolved] = useState<ResolvedCodeRef[]>([]);
  const count = task.codeRefs.length;

  useEffect(() => {
    if (count === 0) return;
    let current = true;
    void resolveCodeRefs(task.id).then((refs) => current && setResolved(refs ?? []));
    return () => {
      current = false;
    };
  }, [task.id, task.updatedAt, count, resolveCodeRefs]);

  if (count === 0) return null;
  return (
    <section className="detail-section" aria-label="Code references">
      <h2 className="section-heading">Code references</h2>
      <ul className="chip-list">
        {resolved.map((ref) => {
          const text = `${ref.repo}/${ref.path}`;
          return (
            <li key={`${text}#${ref.symbol ?? ''}`} className={ref.stale ? 'chip code-ref stale' : 'chip code-ref'}>
              <Tip label={ref.stale ? 'This file no longer exists in the repo' : text}>
                <span className="code-ref-text">
                  {ref.stale ? <TriangleAlert size={12} aria-hidden /> : <FileCode size={12} aria-hidden />}
                  {ref.symbol ? `${text}#${ref.symbol}` : text}
                  {ref.stale && <span className="stale-mark"> (stale)</span>}
                </span>
              </Tip>
              <IconButton
                label="Remove code reference"
                tooltip="Remove this code reference"
                onClick={() => void removeCodeRef(task.id, ref.repo, ref.path, ref.symbol)}
              >
                <X size={12} aria-hidden />
              </IconButton>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
