#include "platform/serve/serve_host.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "app/json_text.h"
#include "platform/embedded_assets.h"
#include "platform/serve/request_checks.h"
#include "platform/serve/serve_token.h"
#include "platform/serve/thread_per_connection.h"

namespace corvanite {
namespace {

constexpr std::string_view kShuttingDown = "Corvanite is shutting down";

void send_reply(httplib::Response& response, int status, bool ok, std::string json) {
  response.status = status;
  // The envelope becomes the body as it is (set_content would copy it once more).
  response.body = command_reply_envelope(ok, std::move(json));
  response.set_header("Content-Type", "application/json");
}

void send_error(httplib::Response& response, int status, std::string_view error) {
  send_reply(response, status, false, dump_json(error));
}

std::optional<std::string_view> header(const httplib::Request& request, const char* name) {
  if (!request.has_header(name)) return std::nullopt;
  // The value lives in the request, which outlives every use of the view.
  const auto range = request.headers.equal_range(name);
  return std::string_view(range.first->second);
}

struct Invocation {
  std::string cmd;
  nlohmann::json args;
};

std::expected<Invocation, std::string> parse_invocation(const std::string& body) {
  auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::unexpected(std::string("the request body is not JSON"));
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    return std::unexpected(std::string(R"(the request body must be {"cmd": name, "args": {...}})"));
  }
  Invocation call{parsed["cmd"].get<std::string>(), nlohmann::json::object()};
  if (auto args = parsed.find("args"); args != parsed.end()) {
    if (!args->is_object()) return std::unexpected(std::string("args must be a JSON object"));
    call.args = std::move(*args);
  }
  return call;
}

}  // namespace

ServeHost::ServeHost(HostedApp& app, ServeOptions options) : app_(app), options_(std::move(options)) {
  server_.new_task_queue = [] { return new ThreadPerConnection(); };
  server_.set_payload_max_length(options_.max_body_bytes);
  server_.set_keep_alive_max_count(1000);
  // The library's default shares the port with any other process (SO_REUSEPORT);
  // only a quick restart after the last run's connections is wanted.
  server_.set_socket_options([this](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    // Accepted connections inherit it: replies written in parts are not held back.
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    listen_socket_ = socket;
  });
  install_routes();
}

ServeHost::~ServeHost() { stop_serving(); }

std::expected<void, std::string> ServeHost::listen() {
  errno = 0;
  int bound = 0;
  if (options_.port == 0) {
    bound = server_.bind_to_any_port("127.0.0.1");
  } else if (server_.bind_to_port("127.0.0.1", options_.port)) {
    bound = options_.port;
  }
  if (bound > 0) {
    port_ = static_cast<std::uint16_t>(bound);
    // The library listens with a backlog of 5, too few for a page that opens its
    // connections at once (dropped ones are retried only after a second); calling
    // listen again on the socket raises it.
    if (listen_socket_ >= 0) ::listen(listen_socket_, SOMAXCONN);
    return {};
  }
  const int error = errno;
  std::string why = "cannot listen on 127.0.0.1:" + std::to_string(options_.port);
  if (error == EADDRINUSE) {
    why += ": the port is already in use (choose another with --port N, or --port 0 for a free one)";
  } else if (error != 0) {
    why += std::string(": ") + std::strerror(error);
  }
  return std::unexpected(why);
}

std::string ServeHost::page_address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/#token=" + percent_encode(options_.token);
}

void ServeHost::install_routes() {
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    if (auto refusal = refuse_host_or_origin(header(request, "Host"), header(request, "Origin"), port_)) {
      send_error(response, 403, *refusal);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (request.path.starts_with("/api/") &&
        !bearer_matches(request.get_header_value("Authorization"), options_.token)) {
      send_error(response, 401, "missing or wrong access token");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_.Post("/api/invoke", [this](const httplib::Request& request, httplib::Response& response) {
    handle_invoke(request, response);
  });
  server_.Get("/api/events", [this](const httplib::Request&, httplib::Response& response) {
    handle_events(response);
  });
  server_.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
    if (request.path.starts_with("/api/")) {
      send_error(response, 404, "no such endpoint: " + request.path);
      return;
    }
    const auto asset = find_embedded_asset(request.path);
    if (!asset) {
      response.status = 404;
      response.set_content("Not found", "text/plain; charset=utf-8");
      return;
    }
    response.set_header("Content-Security-Policy", std::string(kContentSecurityPolicy));
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Cache-Control", "no-cache");
    response.set_content(asset->bytes.data(), asset->bytes.size(), content_type_of(*asset).c_str());
  });
}

void ServeHost::handle_invoke(const httplib::Request& request, httplib::Response& response) {
  auto call = parse_invocation(request.body);
  if (!call) {
    send_error(response, 400, call.error());
    return;
  }
  auto pending = calls_.add();
  if (!pending) {
    send_error(response, 503, kShuttingDown);
    return;
  }
  const bool queued = main_.post([this, pending, call = std::move(*call)]() mutable {
    app_.dispatch(std::move(call.cmd), std::move(call.args),
                  [pending](bool ok, std::string json) { pending->settle(ok, std::move(json)); });
  });
  if (!queued) pending->settle(false, dump_json(kShuttingDown));
  auto result = pending->wait();
  calls_.remove(pending);
  send_reply(response, 200, result.ok, std::move(result.json));
}

void ServeHost::handle_events(httplib::Response& response) {
  auto stream = events_.open();
  response.set_header("Cache-Control", "no-store");
  response.set_chunked_content_provider(
      "text/event-stream",
      [this, stream, greeted = false](std::size_t, httplib::DataSink& sink) mutable {
        // A first comment at once, so the page's fetch() resolves without waiting for an event.
        static constexpr std::string_view kHello = ": connected\n\n";
        static constexpr std::string_view kKeepAlive = ": keep-alive\n\n";
        if (!greeted) {
          greeted = true;
          return sink.write(kHello.data(), kHello.size());
        }
        auto next = stream->next(options_.keep_alive_interval);
        if (next.closed) {
          sink.done();
          return true;
        }
        const std::string_view frame = next.frame ? std::string_view(*next.frame) : kKeepAlive;
        return sink.write(frame.data(), frame.size());
      },
      [this, stream](bool) { events_.remove(stream); });
}

void ServeHost::run() {
  app_.setup(*this);
  listener_ = std::thread([this] {
    server_.listen_after_bind();
    listener_done_ = true;
  });
  // The server's stop only takes effect once its loop runs, so wait for that.
  while (!server_.is_running() && !listener_done_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  main_.run();
  stop_serving();
}

void ServeHost::stop_serving() {
  // Every waiting call and open stream is ended first, so that the connection
  // threads can finish and the server's stop does not wait on them.
  main_.quit();
  calls_.fail_all(std::string(kShuttingDown));
  events_.close();
  server_.stop();
  if (listener_.joinable()) listener_.join();
}

void ServeHost::post_to_main(std::function<void()> fn) { main_.post(std::move(fn)); }

void ServeHost::emit(std::string_view name, nlohmann::json payload) {
  // Framed here, published from the main thread so events keep their order with
  // the rest of the main thread's work.
  main_.post([this, frame = sse_frame(name, payload)] { events_.publish(frame); });
}

void ServeHost::request_exit() {
  main_.post([this] {
    if (exiting_) return;
    exiting_ = true;
    app_.on_exit();
    main_.quit();
  });
}

}  // namespace corvanite
