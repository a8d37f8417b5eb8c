/*
 * Serves the page, its commands and its events over HTTP, with the app's work done on one main
 * loop. A command is posted from its connection thread to that loop, and the thread waits on a
 * pending call until the app replies; events are posted to the loop too and fanned out from there
 * to the open streams. listen comes before run, since it sets the port that the header checks and
 * the page's address use.
 */
#include "platform/serve/serve_host.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "model/json_text.h"
#include "platform/embedded_assets.h"
#include "platform/page_call.h"
#include "platform/request_checks.h"
#include "platform/serve/serve_token.h"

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

void send_not_found(httplib::Response& response) {
  response.status = 404;
  response.set_content("Not found", "text/plain; charset=utf-8");
}

}  // namespace

ServeHost::ServeHost(HostedApp& app, ServeOptions options)
    : app_(app), options_(std::move(options)), server_(options_.limits) {
  // The handlers read port_ when a request comes, so they can be installed before listen has
  // chosen it.
  install_routes();
}

ServeHost::~ServeHost() { stop_serving(); }

std::expected<void, std::string> ServeHost::listen() {
  // Cleared so that an older error is not reported as the reason for a failed bind, and copied
  // right after the call, before building the message can change it.
  errno = 0;
  port_ = server_.bind_loopback(options_.port);
  if (port_ != 0) return {};
  const int error = errno;
  std::string why = "cannot listen on 127.0.0.1:" + std::to_string(options_.port);
  if (error == EADDRINUSE) {
    why += ": the port is already in use (choose another with --port N, or --port 0 for a free one)";
  } else if (error != 0) {
    why += std::string(": ") + std::strerror(error);
  }
  return std::unexpected(why);
}

std::string ServeHost::address_without_token() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

// The token goes in the fragment, which browsers keep to themselves and do not send in the request
// for the page.
std::string ServeHost::page_address() const { return address_without_token() + "#token=" + percent_encode(options_.token); }

void ServeHost::install_routes() {
  // Runs before a route is chosen. The order matters: foreign hosts and origins get 403 first,
  // then page paths go on without a token, and what is left under /api/ needs one, so an unknown
  // endpoint is told as 404 only to a caller that has it.
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    if (auto refusal =
            refuse_host_or_origin(header_value(request, "Host"), header_value(request, "Origin"), port_)) {
      send_error(response, 403, *refusal);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!request.path.starts_with("/api/")) {
      // The page and its assets take no body: one sent there is not read, so that
      // nobody without the token can keep a connection by trickling a body.
      if (request.method == "GET" || request.method == "HEAD") return httplib::Server::HandlerResponse::Unhandled;
      send_not_found(response);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!bearer_matches(request.get_header_value("Authorization"), options_.token)) {
      send_error(response, 401, "missing or wrong access token");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_.Post("/api/invoke", server_.with_bounded_body([this](const httplib::Request& request,
                                                                 httplib::Response& response) {
                 handle_invoke(request, response);
               }));
  server_.Get("/api/events", [this](const httplib::Request&, httplib::Response& response) {
    handle_events(response);
  });
  // Routes are tried in the order they were added, so this catch-all must stay after /api/events
  // or it would answer that path with 404.
  server_.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
    if (request.path.starts_with("/api/")) {
      send_error(response, 404, "no such endpoint: " + request.path);
      return;
    }
    const auto asset = find_embedded_asset(request.path);
    if (!asset) {
      send_not_found(response);
      return;
    }
    response.set_header("Content-Security-Policy", std::string(kContentSecurityPolicy));
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Cache-Control", "no-cache");
    response.set_content(asset->bytes.data(), asset->bytes.size(), content_type_of(*asset).c_str());
  });
}

void ServeHost::handle_invoke(const httplib::Request& request, httplib::Response& response) {
  auto call = read_page_call(request.body);
  if (!call) {
    send_error(response, 400, call.error());
    return;
  }
  // Added before the post, so that a shutdown from here on finds the call and settles it even if
  // the main loop never gets to it.
  auto pending = calls_.add();
  if (!pending) {
    send_error(response, 503, kShuttingDown);
    return;
  }
  // The callback holds its own reference to the call, so a reply that comes after shutdown has
  // already answered it still has a live object to settle, and is ignored.
  const bool queued = main_.post([this, pending, call = std::move(*call)]() mutable {
    app_.dispatch(std::move(call.cmd), std::move(call.args),
                  [pending](bool ok, std::string json) { pending->settle(ok, std::move(json)); });
  });
  if (!queued) pending->settle(false, dump_json(kShuttingDown));
  auto result = pending->wait();
  calls_.remove(pending);
  // A command that failed is also sent with 200; the envelope's ok tells the page the outcome.
  send_reply(response, 200, result.ok, std::move(result.json));
}

void ServeHost::handle_events(httplib::Response& response) {
  // Opened before the greeting is sent, so events published meanwhile wait in the queue.
  auto stream = events_.open();
  response.set_header("Cache-Control", "no-store");
  // The provider is called again and again while the connection lasts, each call writing one
  // piece: the greeting, a frame or a keep-alive. The last function takes the stream off the
  // broadcaster when the response ends.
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
        // Holds this connection's thread for at most the keep-alive interval. On a time-out a
        // comment line is written instead, which the page's event parser skips.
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

// The app is set up before the server's thread starts, so no command is dispatched to it earlier.
// The calling thread then stays in the main loop until it is told to quit.
void ServeHost::run() {
  app_.setup(*this);
  listener_ = std::thread([this] { server_.serve(); });
  main_.run();
  stop_serving();
}

void ServeHost::stop_serving() {
  // Every waiting call and open stream is ended first, so that the connection
  // threads can finish and the server's stop does not wait on them.
  main_.quit();
  calls_.fail_all(std::string(kShuttingDown));
  events_.close();
  server_.stop_serving();
  // run stops serving and the destructor does so again; the second time there is no thread left to
  // join.
  if (listener_.joinable()) listener_.join();
}

void ServeHost::post_to_main(std::function<void()> fn) { main_.post(std::move(fn)); }

void ServeHost::emit(std::string_view name, nlohmann::json payload) {
  // Framed here, published from the main thread so events keep their order with
  // the rest of the main thread's work.
  main_.post([this, frame = sse_frame(name, payload)] { events_.publish(frame); });
}

// exiting_ is read and set on the main loop, so it needs no lock, and a second request does not
// run on_exit twice.
void ServeHost::request_exit() {
  main_.post([this] {
    if (exiting_) return;
    exiting_ = true;
    app_.on_exit();
    main_.quit();
  });
}

}  // namespace corvanite
