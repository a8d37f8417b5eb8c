// The seam between the back end and the two Linux hosts (the desktop window and the
// browser host). A host owns the main thread and its event loop; the back end hands
// it work for that thread and events for the page, and the host hands the back end
// every command call from the page.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvanite {

// Answers one command call. Called exactly once per call, from any thread:
// ok=true with the result, or ok=false with the error (a JSON string); either way
// `json` is compact JSON text, passed to the page as it stands.
using CommandReply = std::function<void(bool ok, std::string json)>;

// What a host offers the back end. Every member is safe to call from any thread.
class Host {
 public:
  virtual ~Host() = default;
  // Queues fn to run on the main thread after everything queued before it.
  virtual void post_to_main(std::function<void()> fn) = 0;
  // Sends one event to the page; delivery happens on the main thread, in order.
  virtual void emit(std::string_view name, nlohmann::json payload) = 0;
  // Asks the application to exit: the host runs the back end's exit handling on
  // the main thread and then ends its event loop.
  virtual void request_exit() = 0;
};

// What the back end offers a host. All three are called on the main thread.
class HostedApp {
 public:
  virtual ~HostedApp() = default;
  // Once, after the window (or the HTTP listener) exists and before the first command.
  virtual void setup(Host& host) = 0;
  // One command call from the page. Synchronous commands run before this returns;
  // asynchronous ones reply later from a worker thread. Unknown names are answered
  // with the error "Command {name} not found".
  virtual void dispatch(std::string name, nlohmann::json args, CommandReply reply) = 0;
  // Once, when the application is asked to exit, before the loop ends.
  virtual void on_exit() = 0;
};

}  // namespace corvanite
