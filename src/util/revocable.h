// A value that threads use with no lock held, and that its owner can take back: once
// set() returns, no use of the value it replaced is still running, so what that value
// pointed to (a host that is going away) may go. The lock guards the value and the
// count of running uses only; it is never held while a use runs, so a use may take
// locks of its own without nesting them in this one.
// Every member is safe from any thread; a use must not call set() on its own Revocable.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace corvanite {

template <typename T>  // copyable, and false when tested while there is nothing to use
class Revocable {
 public:
  explicit Revocable(T value = T{}) : value_(std::move(value)) {}
  Revocable(const Revocable&) = delete;
  Revocable& operator=(const Revocable&) = delete;

  // Runs fn(value) on a copy of the value, unless the value tests false.
  template <typename Fn>
  void use(Fn&& fn) {
    T value;
    {
      std::lock_guard hold(mutex_);
      if (!value_) return;
      value = value_;
      ++running_;
    }
    const UseEnds ends{*this};
    std::forward<Fn>(fn)(value);
  }

  // A copy of the value now.
  T get() {
    std::lock_guard hold(mutex_);
    return value_;
  }

  // Replaces the value, then waits until no use is running.
  void set(T value) {
    std::unique_lock hold(mutex_);
    value_ = std::move(value);
    no_use_running_.wait(hold, [&] { return running_ == 0; });
  }

 private:
  // Counts a use out however it ends, an exception included.
  struct UseEnds {
    Revocable& owner;
    ~UseEnds() {
      {
        std::lock_guard hold(owner.mutex_);
        --owner.running_;
      }
      owner.no_use_running_.notify_all();
    }
  };

  std::mutex mutex_;
  std::condition_variable no_use_running_;  // signalled whenever a use ends
  T value_;                                 // guarded by mutex_
  std::size_t running_ = 0;                 // uses running now; guarded by mutex_
};

}  // namespace corvanite
