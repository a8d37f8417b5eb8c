// The browser host: the embedded front end and the command surface over HTTP on
// 127.0.0.1. POST /api/invoke hands each call to the main thread and waits for its
// reply; GET /api/events streams the page's events as Server-Sent Events. Both need
// the bearer token; every request needs our Host and, when it sends one, our Origin,
// and a body sent anywhere but the API is refused unread.
// The Host members (post_to_main, emit, request_exit) are safe from any thread;
// listen and run belong to the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <thread>

#include <httplib.h>

#include "platform/command_line.h"
#include "platform/host.h"
#include "platform/loopback_server.h"
#include "platform/main_queue.h"
#include "platform/serve/event_broadcaster.h"
#include "platform/serve/pending_calls.h"

namespace corvanite {

struct ServeOptions {
  std::uint16_t port = kDefaultServePort;  // 0 picks a free port
  std::string token;
  LoopbackLimits limits{};
  // How long an event stream stays silent before a keep-alive comment is sent.
  std::chrono::milliseconds keep_alive_interval{15000};
};

class ServeHost final : public Host {
 public:
  ServeHost(HostedApp& app, ServeOptions options);
  ~ServeHost() override;

  ServeHost(const ServeHost&) = delete;
  ServeHost& operator=(const ServeHost&) = delete;

  // Binds the listening socket; the error says why it could not.
  std::expected<void, std::string> listen();
  std::uint16_t port() const { return port_; }
  // The address to open, with the token in its fragment.
  std::string page_address() const;
  // The same without the token, as it may be shown to whoever asks.
  std::string address_without_token() const;

  // Runs the app's setup, then serves and runs the main thread's work until the
  // exit handling has run; returns once the HTTP side has stopped.
  void run();

  void post_to_main(std::function<void()> fn) override;
  void emit(std::string_view name, nlohmann::json payload) override;
  void request_exit() override;

 private:
  void install_routes();
  void handle_invoke(const httplib::Request& request, httplib::Response& response);
  void handle_events(httplib::Response& response);
  void stop_serving();

  HostedApp& app_;
  const ServeOptions options_;
  std::uint16_t port_ = 0;  // set by listen, read-only afterwards
  LoopbackServer server_;
  MainQueue main_;
  EventBroadcaster events_;
  PendingCalls calls_;
  std::thread listener_;
  bool exiting_ = false;  // main thread only
};

}  // namespace corvanite
