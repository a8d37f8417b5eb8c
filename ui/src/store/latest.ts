// Replies may come back in any order (the browser host answers over several
// connections), so each load of a kind takes a ticket and only the holder of
// the newest ticket may apply its answer.
export class LatestOnly {
  private newest = new Map<string, number>();
  private counter = 0;

  take(kind: string): number {
    const ticket = ++this.counter;
    this.newest.set(kind, ticket);
    return ticket;
  }

  isNewest(kind: string, ticket: number): boolean {
    return this.newest.get(kind) === ticket;
  }
}
