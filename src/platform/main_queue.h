// The queue of work for a host's main thread: any thread posts, the main thread
// runs the work in posting order. The browser host's main thread blocks in run();
// the desktop window drains the queue from its GTK loop when woken.
// post, quit and closed are safe from any thread; run and run_pending only on the
// main thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace corvanite {

class MainQueue {
 public:
  // wake, when given, is called (on the posting thread) each time the queue goes
  // from empty to non-empty, so that an event loop can schedule run_pending.
  explicit MainQueue(std::function<void()> wake = {});

  // Queues fn after everything posted before it. False, and fn dropped, once quit.
  bool post(std::function<void()> fn);

  // Runs what is queued, in order, including work posted meanwhile.
  void run_pending();

  // Runs work as it arrives until quit() is called; work still queued then is dropped.
  void run();

  // Ends run() and refuses further posts.
  void quit();

  bool closed() const;

 private:
  // Takes the next item, waiting for one when wait is true. Empty when there is none
  // or the queue was quit.
  std::function<void()> take(bool wait);

  const std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;           // signalled on post and on quit
  std::deque<std::function<void()>> work_;  // guarded by mutex_
  bool quit_ = false;                       // guarded by mutex_
};

}  // namespace corvanite
