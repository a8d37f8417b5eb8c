// A host for tests that drive the back end through its dispatcher: it runs work for
// the main thread in order on a thread of its own, as a host's event loop does, and
// keeps every event the page would receive, so a test can read them afterwards. All
// members are safe from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/host.h"
#include "support/main_loop.h"

namespace corvanite::testing {

class RecordingHost : public Host {
 public:
  struct Event {
    std::string name;
    nlohmann::json payload;
  };

  void post_to_main(std::function<void()> fn) override { main_.post(std::move(fn)); }
  void emit(std::string_view name, nlohmann::json payload) override;
  void request_exit() override {}

  // Every event so far, in the order they were sent.
  std::vector<Event> events() const;
  // The payloads of every event of that name, in the order they were sent.
  std::vector<nlohmann::json> payloads(std::string_view name) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;  // guarded by mutex_
  MainLoop main_;  // last, so that work still queued runs while the rest is there
};

}  // namespace corvanite::testing
