#include "support/main_loop.h"

#include <utility>

namespace corvanite::testing {

MainLoop::MainLoop() : thread_([this] { queue_.run(); }) {}

MainLoop::~MainLoop() {
  // Queued last, so that the work posted before it still runs.
  queue_.post([this] { queue_.quit(); });
  thread_.join();
}

void MainLoop::post(std::function<void()> fn) { queue_.post(std::move(fn)); }

}  // namespace corvanite::testing
