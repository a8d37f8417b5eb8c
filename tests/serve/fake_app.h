// A HostedApp for the host tests, with a few commands that show how a host treats
// its calls: "echo" answers its arguments, "slow" holds the main thread, "emit"
// sends an event from a background thread, "never" keeps its reply forever.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "model/json_text.h"
#include "platform/host.h"

namespace corvanite::testing {

class FakeApp final : public HostedApp {
 public:
  struct Span {
    std::chrono::steady_clock::time_point start, end;
    std::thread::id thread;
  };

  void setup(Host& host) override {
    host_ = &host;
    ++setups;
  }

  void dispatch(std::string name, nlohmann::json args, CommandReply reply) override {
    ++dispatched;
    if (setups == 0) dispatched_before_setup = true;
    if (name == "echo") {
      reply(true, dump_json(args));
    } else if (name == "slow") {
      Span span{std::chrono::steady_clock::now(), {}, std::this_thread::get_id()};
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      span.end = std::chrono::steady_clock::now();
      {
        std::lock_guard lock(mutex_);
        spans_.push_back(span);
      }
      reply(true, "null");
    } else if (name == "emit") {
      workers_.emplace_back([this, args, reply] {
        host_->emit("test://ping", args);
        reply(true, R"("sent")");
      });
    } else if (name == "never") {
      parked_.push_back(std::move(reply));
    } else {
      reply(false, dump_json("Command " + name + " not found"));
    }
  }

  void on_exit() override { ++exits; }

  std::vector<Span> spans() {
    std::lock_guard lock(mutex_);
    return spans_;
  }

  ~FakeApp() override {
    for (auto& worker : workers_) worker.join();
  }

  std::atomic<int> setups{0}, exits{0}, dispatched{0};
  std::atomic<bool> dispatched_before_setup{false};

 private:
  Host* host_ = nullptr;
  std::mutex mutex_;
  std::vector<Span> spans_;              // guarded by mutex_
  std::vector<std::thread> workers_;     // main thread only
  std::vector<CommandReply> parked_;     // main thread only
};

}  // namespace corvanite::testing
