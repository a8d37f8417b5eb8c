// Lets a pool of threads keep its strength while one of its threads waits for other
// work to end (a merge waiting for its repository's turn): the pool gives each of its
// threads a handler, and code about to wait marks the wait with a BlockingWait, which
// tells the thread's handler when the wait begins and when it ends. On a thread without
// a handler (the main thread, a test's own) a BlockingWait does nothing. A handler is
// called only on the thread it was set for; the handler itself must be safe from every
// thread it was set for.
#pragma once

namespace corvanite {

class BlockingWaitHandler {
 public:
  virtual ~BlockingWaitHandler() = default;
  virtual void wait_begins() = 0;
  virtual void wait_ends() = 0;
};

// The calling thread's handler from now on (none with nullptr).
void set_thread_blocking_wait_handler(BlockingWaitHandler* handler);

// A wait of the calling thread, from construction to destruction.
class BlockingWait {
 public:
  BlockingWait();
  ~BlockingWait();
  BlockingWait(const BlockingWait&) = delete;
  BlockingWait& operator=(const BlockingWait&) = delete;

 private:
  BlockingWaitHandler* handler_;
};

}  // namespace corvanite
