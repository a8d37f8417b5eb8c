// A worker of the browser host's transport: it posts one command call and reads its
// reply's body whole, off the page's main thread, and hands the text back. The task
// lists are megabytes of JSON; read on a main thread that is busy (evaluating the
// page at its start, drawing), their body arrives in many late pieces. The page
// parses the text itself.
export interface ReplyRequest {
  id: number;
  authorization: string;
  body: string;
}

// `text` is the reply's body; `failure` says why there is none.
export type ReplyAnswer = { id: number; status: number; text: string } | { id: number; failure: string };

// The worker's own scope (the page's type library does not describe it).
const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ReplyRequest>) => void) | null;
  postMessage(answer: ReplyAnswer): void;
};

scope.onmessage = async ({ data }) => {
  const { id, authorization, body } = data;
  let answer: ReplyAnswer;
  try {
    const response = await fetch('/api/invoke', {
      method: 'POST',
      headers: { Authorization: authorization, 'Content-Type': 'application/json' },
      body,
    });
    answer = { id, status: response.status, text: await response.text() };
  } catch (error) {
    answer = { id, failure: error instanceof Error ? error.message : String(error) };
  }
  scope.postMessage(answer);
};
