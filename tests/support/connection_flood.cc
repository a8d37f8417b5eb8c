/*
 * Opens connections one by one in the constructor, then leaves them to a background thread that
 * feeds bytes to those at even positions. The destructor raises stop_ and joins that thread before
 * the connections are destroyed.
 */
#include "support/connection_flood.h"

#include <sys/resource.h>

#include <utility>

namespace corvanite::testing {

bool raise_descriptor_limit(std::size_t needed) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= needed) return true;
  // An unprivileged process can raise its soft limit only as far as the hard one.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) return false;
  limit.rlim_cur = needed;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

ConnectionFlood::ConnectionFlood(std::uint16_t port, std::size_t count, std::string header,
                                 std::chrono::milliseconds between)
    : header_(std::move(header)), between_(between) {
  for (std::size_t i = 0; i < count; ++i) {
    auto connection = std::make_unique<RawConnection>(port);
    // The first refused connection ends the opening, so opened() may be below count.
    if (!connection->connected()) break;
    connections_.push_back(std::move(connection));
  }
  trickler_ = std::thread([this] { trickle(); });
}

ConnectionFlood::~ConnectionFlood() {
  stop_ = true;
  trickler_.join();
}

void ConnectionFlood::trickle() {
  // Every second connection sends its next byte each round; the others stay idle.
  std::vector<bool> cut_off(connections_.size(), false);
  for (std::size_t sent = 0; !stop_; ++sent) {
    const char byte = sent < header_.size() ? header_[sent] : 'x';
    for (std::size_t i = 0; i < connections_.size(); i += 2) {
      if (!cut_off[i]) cut_off[i] = !connections_[i]->send(std::string_view(&byte, 1));
    }
    // Slept in 10 ms slices, so that the destructor need not wait out a long interval.
    for (auto waited = std::chrono::milliseconds(0); waited < between_ && !stop_; waited += std::chrono::milliseconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

}  // namespace corvanite::testing
