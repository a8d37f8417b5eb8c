// The planning conversation of one task as the chat shows it: the stored
// messages, the reply streaming in, the user's message shown at once, and the
// error of a turn that failed (until the next message is sent). The
// stored transcript is loaded when the chat opens and again when a reply ends;
// a failed load keeps what is shown, and an answer for an older load is dropped.
import { useCallback, useEffect, useRef, useState } from 'react';
import { getAppStore } from '../../store/app_store';
import { listenForTask, runFailureText } from '../../store/task_events';
import type { PlanningMessage } from '../../store/types';

export interface PlanningChat {
  messages: PlanningMessage[];
  streamed: string;
  error: string | null;
  showSent(text: string): void;
}

export function usePlanningChat(taskId: string): PlanningChat {
  const [messages, setMessages] = useState<PlanningMessage[]>([]);
  const [streamed, setStreamed] = useState('');
  const [error, setError] = useState<string | null>(null);
  const loadTicket = useRef(0);

  useEffect(() => {
    let open = true;
    const store = getAppStore().getState();
    async function load() {
      const ticket = ++loadTicket.current;
      const stored = await store.planningTranscript(taskId);
      if (open && stored !== null && ticket === loadTicket.current) setMessages(stored);
    }
    setMessages([]);
    setStreamed('');
    setError(null);
    void load();
    const stopOutput = listenForTask('planning://output', taskId, (payload) => {
      const piece = payload.data;
      if (piece !== '') setStreamed((text) => text + piece);
    });
    const stopDone = listenForTask('planning://done', taskId, (payload) => {
      const failure = runFailureText(payload);
      void load().then(() => {
        if (!open) return;
        setStreamed('');
        setError(failure);
      });
    });
    return () => {
      open = false;
      stopOutput();
      stopDone();
    };
  }, [taskId]);

  const showSent = useCallback((text: string) => {
    setError(null);
    setMessages((shown) => [...shown, { role: 'user', text, at: Date.now() }]);
  }, []);

  return { messages, streamed, error, showSent };
}
