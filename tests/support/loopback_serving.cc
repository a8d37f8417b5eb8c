/*
 * Binds the port before the thread starts to listen: members are initialized in their declared
 * order, so port_ must stay declared before thread_.
 */
#include "support/loopback_serving.h"

#include <chrono>

#include <httplib.h>

namespace corvanite::testing {

LoopbackServing::LoopbackServing(httplib::Server& server)
    : server_(server), port_(server.bind_to_any_port("127.0.0.1")), thread_([this] { server_.listen_after_bind(); }) {
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServing::~LoopbackServing() {
  // Ends listen_after_bind(); without it the join would not return.
  server_.stop();
  thread_.join();
}

std::string LoopbackServing::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace corvanite::testing
