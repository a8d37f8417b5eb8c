// The reads of one project's task lists, one at a time in the order asked, so that
// their answers are applied in that order: a read of some tasks never lands under an
// older read of the whole list, nor the other way round. Reads asked for while one
// runs wait for it and are joined into one: a read of the whole list does for every
// read asked before it, and reads of some tasks read all their tasks at once (a
// burst of changes made elsewhere costs one read, not one each). A read for another
// project does not wait: the answer for a project no longer open is dropped anyway.

// Every task of the lists, or the ones named.
export type ListRead = { whole: true } | { whole: false; taskIds: ReadonlySet<string> };

export type RunListRead = (projectId: string, read: ListRead) => Promise<void>;

interface Running {
  projectId: string;
}

interface Waiting {
  projectId: string;
  whole: boolean;
  taskIds: Set<string>;
  done: Promise<void>;
  release(): void;
}

export class ListReads {
  private running: Running | null = null;
  private waiting: Waiting | null = null;

  constructor(private readonly run: RunListRead) {}

  // Resolves once a read that covers this one has been applied (or has failed).
  request(projectId: string, read: ListRead): Promise<void> {
    // Reads that waited for a project no longer asked for are not made.
    if (this.waiting !== null && this.waiting.projectId !== projectId) {
      this.waiting.release();
      this.waiting = null;
    }
    if (this.running === null || this.running.projectId !== projectId) return this.start(projectId, read);
    this.waiting ??= waitingRead(projectId);
    join(this.waiting, read);
    return this.waiting.done;
  }

  private start(projectId: string, read: ListRead): Promise<void> {
    const running: Running = { projectId };
    this.running = running;
    return this.run(projectId, read)
      .catch(() => undefined)
      .then(() => this.next(running));
  }

  // Starts the read that waited for the one that has ended.
  private next(ended: Running): void {
    if (this.running !== ended) return;
    this.running = null;
    const waiting = this.waiting;
    if (waiting === null) return;
    this.waiting = null;
    const read: ListRead = waiting.whole ? { whole: true } : { whole: false, taskIds: waiting.taskIds };
    void this.start(waiting.projectId, read).then(waiting.release);
  }
}

function waitingRead(projectId: string): Waiting {
  let release!: () => void;
  const done = new Promise<void>((resolve) => (release = resolve));
  return { projectId, whole: false, taskIds: new Set(), done, release };
}

function join(waiting: Waiting, read: ListRead): void {
  if (read.whole) {
    waiting.whole = true;
    waiting.taskIds.clear();
  } else if (!waiting.whole) {
    for (const taskId of read.taskIds) waiting.taskIds.add(taskId);
  }
}
