// Copying a text to the clipboard with a short "Copied!" state afterwards; a
// failed copy is only reported on the console, with the caller's note.
import { useEffect, useState } from 'react';

const COPIED_MS = 2000;

export function useCopyFeedback(failureNote: string): { copied: boolean; copy(text: string): Promise<void> } {
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  async function copy(text: string) {
    try {
      await navigator.clipboard.writeText(text);
      setCopied(true);
    } catch (failure) {
      console.error(failureNote, failure);
    }
  }

  return { copied, copy };
}
