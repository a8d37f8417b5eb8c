// The planning conversation of one task as the chat shows it: the stored
// messages, the reply streaming in, and the user's message shown at once. The
// stored transcript is loaded when the chat opens and again when a reply ends;
// a failed load keeps what is shown, and an answer for an older load is dropped.
import { useCallback, useEffect, useRef, useState } from 'react';
import { getAppStore } from '../../store/app_store';
import { listenForTask, payloadText } from '../../store/task_events';
import type { PlanningMessage } from '../../store/types';

export interface PlanningChat {
  messages: PlanningMessage[];
  streamed: string;
  showSent(text: string): void;
}

export function usePlanningChat(taskId: string): PlanningChat {
  const [messages, setMessages] = useState<PlanningMessage[]>([]);
  const [streamed, setStreamed] = useState('');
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
    void load();
    const stopOutput = listenForTask('planning://output', taskId, (payload) => {
      const piece = payloadText(payload, 'data');
      if (piece !== '') setStreamed((text) => text + piece);
    });
    const stopDone = listenForTask('planning://done', taskId, () => {
      void load().then(() => {
        if (open) setStreamed('');
      });
    });
    return () => {
      open = false;
      stopOutput();
      stopDone();
    };
  }, [taskId]);

  const showSent = useCallback((text: string) => {
    setMessages((shown) => [...shown, { role: 'user', text, at: Date.now() }]);
  }, []);

  return { messages, streamed, showSent };
}
