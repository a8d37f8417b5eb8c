// The HTTP servers' connection threads: one thread per connection, since open event
// streams, calls waiting for the main thread and tool approvals waiting for the user
// would hold a small pool; at most a set number at once, so that a flood of
// connections cannot use up the process's threads and descriptors. Slots go to the
// connections that make requests, not to those that merely connect first: when
// every slot is taken, a new connection takes the slot of the one that has waited
// longest without a request under way (idle, or sending its header a byte at a
// time), which is cut off. A connection whose request has been read as far as its
// headers (a tool approval waiting for the user, an open event stream) is never cut
// off for another; when every slot holds one, the new connection is closed. The
// threads of connections cut off, which end as soon as they run, may add a quarter
// to the number for a moment. Safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>

namespace corvanite {

class ThreadPerConnection {
  struct Entry {
    int socket;
    bool request_under_way = false;
    bool cut_off = false;
    std::chrono::steady_clock::time_point waiting_since;
  };

 public:
  // What the thread serving a connection tells about it.
  class Slot {
   public:
    // The request's headers have been read: from now until request_ended the
    // connection keeps its slot.
    void request_began();
    // The reply has been sent; the connection waits for its next request.
    void request_ended();

   private:
    friend class ThreadPerConnection;
    Slot(ThreadPerConnection& owner, std::list<Entry>::iterator entry) : owner_(owner), entry_(entry) {}
    ThreadPerConnection& owner_;
    std::list<Entry>::iterator entry_;
  };

  explicit ThreadPerConnection(std::size_t max_connections) : max_connections_(max_connections) {}

  // Takes the accepted socket and runs `serve` on a thread of its own, making room
  // as told above; the socket is closed once `serve` returns. False, with the
  // socket closed and nothing run, when no slot can be had or no thread started.
  bool start(int socket, std::function<void(Slot&)> serve);
  // Cuts off every connection that has no request under way, so that a stop need
  // not wait for idle or trickling clients.
  void cut_off_waiting();
  // Waits until every connection thread has ended.
  void wait_idle();

 private:
  // Cuts off the connection that has waited longest; false when every one has a
  // request under way. Needs mutex_ held.
  bool cut_off_oldest_waiting();
  void finished(std::list<Entry>::iterator entry);

  const std::size_t max_connections_;
  std::mutex mutex_;
  std::condition_variable changed_;  // signalled whenever a connection ends
  // One entry per connection being served, in the order they came; its socket is
  // shut down (never closed) by others only while the entry is here. Guarded by
  // mutex_, entries included.
  std::list<Entry> connections_;
  std::size_t leaving_ = 0;  // entries cut off whose threads have not ended; guarded by mutex_
};

}  // namespace corvanite
