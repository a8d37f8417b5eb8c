// Holds back the main-thread calls of a project whose event store is being opened on a
// worker because the open upgrades it first (a file of an earlier release, which can
// take seconds for a large one). The main thread meanwhile goes on with every other
// project's calls; the project's own calls run afterwards, in the order they came.
// Safe from any thread; its lock is held only to look at or change the held calls,
// never while one runs.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <unordered_map>

#include "util/guarded.h"

namespace corvanite {

class StoreOpenGate {
 public:
  using Call = std::move_only_function<void()>;

  // Holds the call `make_call()` makes when the project's store is being opened: true
  // then, and `make_call` is not called otherwise.
  bool hold_if_opening(const std::string& project, const std::function<Call()>& make_call);
  // From now on the project's calls are held, `first` the first of them.
  void begin_opening(const std::string& project, Call first);
  // Runs the project's held calls in order, those held while it runs too, then lets
  // the project's calls run at once again. Call it on the main thread.
  void release(const std::string& project);

 private:
  // project id -> its held calls; a project is present while its store is being opened
  // or its held calls are being run
  Guarded<std::unordered_map<std::string, std::deque<Call>>> held_;
};

}  // namespace corvanite
