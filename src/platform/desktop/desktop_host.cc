#include "platform/desktop/desktop_host.h"

#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include "model/json_parse.h"
#include "model/json_text.h"
#include "platform/desktop/url_opener.h"
#include "platform/embedded_assets.h"
#include "platform/page_call.h"
#include "platform/url_policy.h"
#include "platform/web_storage_dir.h"

namespace corvanite {
namespace {

constexpr const char* kCommandHandler = "corvanite";
constexpr const char* kShellHandler = "corvanite_shell";

// The page function events are delivered to; name and payload arrive as arguments.
constexpr const char* kDeliverEvent =
    "if (typeof window.__corvanite_event === 'function') window.__corvanite_event(name, payload);";

bool tracing_requested() {
  const char* value = std::getenv("CORVANITE_TRACE_BRIDGE");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

// Desktop notifications travel over the session bus; without one WebKit is told
// the notification was handled, so nothing is shown and nothing fails.
bool session_bus_available() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
    return true;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  return runtime != nullptr && *runtime != '\0' && std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

// The JSON a page message carries, parsed; nothing when it is not JSON (or nests
// too deep).
std::optional<nlohmann::json> message_json(JSCValue* message) {
  char* text = jsc_value_to_json(message, 0);
  if (text == nullptr) return std::nullopt;
  auto parsed = parse_json_value(text);
  g_free(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Answers a page message with the JSON text of {ok, value} or {ok, error}, which the
// page parses; `json` is the JSON text of the value or error. Text crosses to the web
// process as one block, where a value built here would first be made in this
// process's own script engine and then copied over member by member: for a task list
// of a megabyte that took the main thread a third of a second, and the page as long
// again to take it in.
void return_reply(WebKitScriptMessageReply* reply, JSCContext* context, bool ok, std::string&& json) {
  JSCValue* value = jsc_value_new_string(context, command_reply_envelope(ok, std::move(json)).c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

gboolean on_unix_signal(gpointer self) {
  static_cast<DesktopHost*>(self)->request_exit();
  return G_SOURCE_CONTINUE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  // The window stays until the exit handling has run; it then ends the loop.
  static_cast<DesktopHost*>(self)->request_exit();
  return TRUE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // The view only ever shows the app's own pages: notifications are theirs to show,
  // nothing else (camera, location, ...) is granted.
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification*, gpointer) {
  return session_bus_available() ? FALSE : TRUE;
}

// Whether a GPU can draw for the web view: without a render node, GL runs on the CPU
// (the software rasteriser), where compositing costs the web process about a hundred
// MB and each frame more time than drawing the page without it.
bool gpu_render_node_present() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  // New windows never open inside the app; decide-policy has already handed the
  // address to the system when it may go there.
  return nullptr;
}

}  // namespace

DesktopHost::DesktopHost(HostedApp& app)
    : app_(app),
      main_([this] {
        g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer self) -> gboolean {
          static_cast<DesktopHost*>(self)->main_.run_pending();
          return G_SOURCE_REMOVE;
        }, this, nullptr);
      }),
      tracing_(tracing_requested()) {}

DesktopHost::~DesktopHost() {
  for (auto& [id, waiting] : waiting_) {
    webkit_script_message_reply_unref(waiting.reply);
    g_object_unref(waiting.context);
  }
}

void DesktopHost::trace(const std::string& line) const {
  if (!tracing_) return;
  std::fprintf(stderr, "corvanite-trace: %s\n", line.c_str());
  std::fflush(stderr);
}

WebKitWebContext* DesktopHost::make_web_context() {
  WebKitWebsiteDataManager* data = nullptr;
  if (auto dir = web_storage_dir()) {
    const std::string base = dir->string();
    const std::string cache = (*dir / "cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // One page, served from memory, that never navigates: caches of resources and of
  // pages left behind would only hold memory.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &DesktopHost::serve_app_page, nullptr, nullptr);
  // Secure, so that notifications and persistent local storage are offered to it.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());

  const std::string origin = std::string(kAppOrigin) + "/";
  WebKitSecurityOrigin* app_origin = webkit_security_origin_new_for_uri(origin.c_str());
  GList* allowed = g_list_append(nullptr, app_origin);
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free(allowed);
  webkit_security_origin_unref(app_origin);
  return context;
}

void DesktopHost::build_window() {
  WebKitWebContext* context = make_web_context();

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kCommandHandler, nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kShellHandler, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::corvanite", G_CALLBACK(on_command_message), this);
  g_signal_connect(content, "script-message-with-reply-received::corvanite_shell", G_CALLBACK(on_shell_message),
                   this);
  if (tracing_) {
    WebKitUserScript* flag =
        webkit_user_script_new("window.__corvanite_trace = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, flag);
    webkit_user_script_unref(flag);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, tracing_);
  if (!gpu_render_node_present()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create_web_view), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view_, "show-notification", G_CALLBACK(on_show_notification), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, "main");
  gtk_window_set_title(GTK_WINDOW(window_), "Corvanite");
  gtk_window_set_default_size(GTK_WINDOW(window_), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
  // Loading starts the web engine's processes, which then start up while the window
  // is shown and the app is set up. No command can come before that setup has
  // returned: the page's messages are handled by the main loop, which runs after it.
  const std::string start_page(kAppStartPage);
  webkit_web_view_load_uri(view_, start_page.c_str());
  gtk_widget_show_all(window_);
}

int DesktopHost::run() {
  g_unix_signal_add(SIGINT, on_unix_signal, this);
  g_unix_signal_add(SIGTERM, on_unix_signal, this);
  build_window();
  app_.setup(*this);
  trace("setup done");
  gtk_main();
  gtk_widget_destroy(window_);
  window_ = nullptr;
  view_ = nullptr;
  return 0;
}

void DesktopHost::post_to_main(std::function<void()> fn) { main_.post(std::move(fn)); }

void DesktopHost::present(std::string startup_id) {
  main_.post([this, startup_id = std::move(startup_id)] {
    if (window_ == nullptr || exiting_) return;
    if (!startup_id.empty()) gtk_window_set_startup_id(GTK_WINDOW(window_), startup_id.c_str());
    gtk_window_present(GTK_WINDOW(window_));
    trace("window presented");
  });
}

void DesktopHost::emit(std::string_view name, nlohmann::json payload) {
  main_.post([this, name = std::string(name), payload = dump_json(payload)] { deliver_event(name, payload); });
}

void DesktopHost::request_exit() {
  main_.post([this] { finish_exit(); });
}

void DesktopHost::finish_exit() {
  if (exiting_) return;
  exiting_ = true;
  app_.on_exit();
  trace("exit handler done");
  main_.quit();
  gtk_main_quit();
}

void DesktopHost::deliver_event(const std::string& name, const std::string& payload_json) {
  if (view_ == nullptr || exiting_ || !g_utf8_validate(name.c_str(), -1, nullptr)) return;
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
  webkit_web_view_call_async_javascript_function(view_, kDeliverEvent, -1, g_variant_builder_end(&arguments),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

void DesktopHost::handle_command(JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* context = jsc_value_get_context(message);
  char* text = jsc_value_to_json(message, 0);
  auto call = read_page_call(text != nullptr ? std::string_view(text) : std::string_view());
  g_free(text);
  if (!call) {
    return_reply(reply, context, false, dump_json(call.error()));
    return;
  }
  std::string command = std::move(call->cmd);
  nlohmann::json args = std::move(call->args);

  const std::uint64_t id = next_call_id_++;
  waiting_.emplace(id, WaitingReply{command, webkit_script_message_reply_ref(reply),
                                    JSC_CONTEXT(g_object_ref(context))});
  trace("call " + command);
  // The reply may come from any thread; the answer itself is given on the main thread.
  app_.dispatch(std::move(command), std::move(args), [this, id](bool ok, std::string json) {
    main_.post([this, id, ok, json = std::move(json)]() mutable { answer(id, ok, std::move(json)); });
  });
}

void DesktopHost::answer(std::uint64_t call_id, bool ok, std::string&& json) {
  const auto found = waiting_.find(call_id);
  if (found == waiting_.end()) return;  // already answered
  WaitingReply waiting = found->second;
  waiting_.erase(found);
  trace("reply " + waiting.command + (ok ? " ok" : " error"));
  return_reply(waiting.reply, waiting.context, ok, std::move(json));
  webkit_script_message_reply_unref(waiting.reply);
  g_object_unref(waiting.context);
}

void DesktopHost::handle_shell_call(JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* context = jsc_value_get_context(message);
  const auto call = message_json(message);
  if (!call || !call->is_object() || call->value("call", "") != "open_url" || !(*call)["url"].is_string()) {
    return_reply(reply, context, false, dump_json("unknown host call"));
    return;
  }
  const auto opened = open_with_system((*call)["url"].get<std::string>());
  return_reply(reply, context, opened.has_value(), opened ? std::string("null") : dump_json(opened.error()));
}

gboolean DesktopHost::on_command_message(WebKitUserContentManager*, JSCValue* message,
                                         WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<DesktopHost*>(self)->handle_command(message, reply);
  return TRUE;
}

gboolean DesktopHost::on_shell_message(WebKitUserContentManager*, JSCValue* message,
                                       WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<DesktopHost*>(self)->handle_shell_call(message, reply);
  return TRUE;
}

void DesktopHost::serve_app_page(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto asset = is_app_page(uri) ? find_embedded_asset(webkit_uri_scheme_request_get_path(request))
                                      : std::nullopt;
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are part of the program and live as long as it does.
  GInputStream* body = g_memory_input_stream_new_from_data(asset->bytes.data(),
                                                           static_cast<gssize>(asset->bytes.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(body, static_cast<gint64>(asset->bytes.size()));
  const std::string mime(asset->mime_type);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // WebKit takes the type from these headers once they are given.
  soup_message_headers_append(headers, "Content-Type", content_type_of(*asset).c_str());
  const std::string policy(kContentSecurityPolicy);
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(body);
}

gboolean DesktopHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  const NavigationRequest request{
      .url = uri ? uri : "",
      .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
      .link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
      .mouse_button = webkit_navigation_action_get_mouse_button(action),
      .ctrl = (modifiers & GDK_CONTROL_MASK) != 0,
      .shift = (modifiers & GDK_SHIFT_MASK) != 0,
      .meta = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK)) != 0,
      .alt = (modifiers & GDK_MOD1_MASK) != 0,
  };
  switch (decide_navigation(request)) {
    case NavigationVerdict::kLoad:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::kOpenExternally:
      if (auto opened = open_with_system(request.url); !opened) {
        std::fprintf(stderr, "warning: %s\n", opened.error().c_str());
      }
      webkit_policy_decision_ignore(decision);
      break;
    case NavigationVerdict::kRefuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

}  // namespace corvanite
