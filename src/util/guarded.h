// A value behind its own mutual-exclusion lock: the value can only be reached while
// the lock is held, so what the mutex guards is written in the type itself.
// lock() and with() are safe from any thread; a Locked view belongs to one thread.
#pragma once

#include <mutex>
#include <utility>

namespace corvanite {

template <typename T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // The value while the lock is held; the lock is released when the view goes.
  class Locked {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Guarded;
    Locked(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Locked lock() { return Locked(mutex_, value_); }

  // Runs fn(value) under the lock and returns what it returns.
  template <typename Fn>
  decltype(auto) with(Fn&& fn) {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::forward<Fn>(fn)(value_);
  }

 private:
  std::mutex mutex_;
  T value_;  // guarded by mutex_
};

}  // namespace corvanite
