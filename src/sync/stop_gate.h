// What tells an engine's work that the engine has stopped, and holds a stop back
// while what the server's replies brought is being stored: once stop() has returned,
// nothing the engine fetched is stored any more, however far its cycle had got.
// Safe from any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>

namespace corvanite {

class StopGate {
 public:
  // From now on stopped() is true and no pass begins; returns once a pass under way
  // has ended (one store transaction, kept short for the user's edits).
  void stop() {
    stopped_.store(true);
    const std::lock_guard wait_for_pass(passing_);
  }
  bool stopped() const { return stopped_.load(); }

  // Runs `work` unless stopped, a stop waiting meanwhile; whether it ran. The work
  // must not wait for the thread that stops (it may be the one in stop()).
  template <typename Work>
  bool pass(Work&& work) {
    const std::lock_guard hold(passing_);
    if (stopped()) return false;
    std::forward<Work>(work)();
    return true;
  }

 private:
  std::atomic<bool> stopped_{false};
  std::mutex passing_;  // held by a pass while it runs
};

}  // namespace corvanite
