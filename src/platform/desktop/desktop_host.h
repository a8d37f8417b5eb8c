// The desktop window's host: owns the GTK main loop, the window and its web view,
// serves the embedded front end under corvanite://app, carries command calls from
// the page to the back end and events back. Every WebKit call runs on the main
// thread; post_to_main, emit and request_exit are safe from any thread.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/main_queue.h"

namespace corvanite {

class DesktopHost final : public Host {
 public:
  explicit DesktopHost(HostedApp& app);
  ~DesktopHost() override;

  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  // Needs gtk_init to have succeeded. Returns when the exit handling has run.
  int run();
  // Brings the window to the front, with the launcher's startup notification id when
  // there is one (which lets the desktop hand it the focus). Safe from any thread.
  void present(std::string startup_id);

  void post_to_main(std::function<void()> fn) override;
  void emit(std::string_view name, nlohmann::json payload) override;
  void request_exit() override;

 private:
  // A command call of the page waiting for its reply. Main thread only.
  struct WaitingReply {
    std::string command;
    WebKitScriptMessageReply* reply;  // one reference, dropped when answered
    JSCContext* context;              // one reference, to build the reply's value
  };

  void build_window();
  WebKitWebContext* make_web_context();
  void handle_command(JSCValue* message, WebKitScriptMessageReply* reply);
  void handle_shell_call(JSCValue* message, WebKitScriptMessageReply* reply);
  void answer(std::uint64_t call_id, bool ok, std::string&& json);
  void deliver_event(const std::string& name, const std::string& payload_json);
  void finish_exit();
  void trace(const std::string& line) const;

  static void serve_app_page(WebKitURISchemeRequest* request, gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static gboolean on_command_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
  static gboolean on_shell_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);

  HostedApp& app_;
  MainQueue main_;
  const bool tracing_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::map<std::uint64_t, WaitingReply> waiting_;  // main thread only
  std::uint64_t next_call_id_ = 1;                 // main thread only
  bool exiting_ = false;                           // main thread only
};

}  // namespace corvanite
