// Starts a read in a task of its own, after the current one. The reads that follow a
// change (an edit's new event, the code tree of a changed task list) start there, so
// that the frame showing the change waits neither for them nor for the millisecond
// or more it costs the page to start a request.
export function inNextTask(read: () => void): () => void {
  const timer = setTimeout(read, 0);
  return () => clearTimeout(timer);
}
