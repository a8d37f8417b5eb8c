// Many connections to a loopback port held open at once, as another local user
// could hold them to lock a server's connection slots: half of them idle, half
// trickling a request header one byte every so often, which never ends. The
// connections are opened by the constructor and held until destruction; a thread
// of its own does the trickling. Used from one thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_connection.h"

namespace corvanite::testing {

// Raises this process's limit of open descriptors to at least `needed` when its
// hard limit allows; whether the limit is now that high.
bool raise_descriptor_limit(std::size_t needed);

class ConnectionFlood {
 public:
  // `header` is how each trickled request begins (request line, Host, an open header
  // line); after it the trickle goes on with "x" for good.
  ConnectionFlood(std::uint16_t port, std::size_t count, std::string header, std::chrono::milliseconds between);
  ~ConnectionFlood();
  ConnectionFlood(const ConnectionFlood&) = delete;
  ConnectionFlood& operator=(const ConnectionFlood&) = delete;

  // How many connections were opened.
  std::size_t opened() const { return connections_.size(); }

 private:
  void trickle();

  const std::string header_;
  const std::chrono::milliseconds between_;
  std::vector<std::unique_ptr<RawConnection>> connections_;  // written before the thread starts
  std::atomic<bool> stop_{false};
  std::thread trickler_;
};

}  // namespace corvanite::testing
