/*
 * Accepts loopback connections on one thread and serves each on a thread of its own: read the
 * request, run the replier, end the reply, record the exchange. The stop flag is shared by the
 * accept loop and the writers, which poll in slices of at most 100 ms so that they come back to
 * check it. The mutex guards the recorded exchanges and the list of connection threads, and a
 * condition variable wakes whoever waits for replies to end. The rest builds reply bytes for
 * repliers to send.
 */
#include "support/byte_reply_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace corvanite::testing {
namespace {

// The request's head up to its blank line, then as much body as its Content-Length
// says; none when the client closed first.
std::optional<ByteReplyServer::Request> read_request(int socket) {
  std::string received;
  std::size_t head_end = std::string::npos;
  char buffer[4096];
  while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  const std::string head = received.substr(0, head_end);
  // The last recv may have brought the start of the body along with the head; those bytes are kept
  // and count towards the length.
  std::string body = received.substr(head_end + 4);
  std::size_t length = 0;
  // Starting at the first CRLF skips the request line. The last header has no CRLF after it, so
  // the inner find gives npos and substr cuts the oversized count to the end of the head.
  for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
    const std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
    // The name with its colon is 15 characters, so the number is parsed from offset 15, and
    // strtoull skips the space before it. Without this header the length stays 0 and no more body
    // is awaited.
    if (line.size() > 15 && strncasecmp(line.c_str(), "content-length:", 15) == 0) {
      length = std::strtoull(line.c_str() + 15, nullptr, 10);
    }
  }
  while (body.size() < length) {
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    body.append(buffer, static_cast<std::size_t>(got));
  }
  ByteReplyServer::Request request;
  const std::size_t method_end = head.find(' ');
  const std::size_t target_end = head.find(' ', method_end + 1);
  request.method = head.substr(0, method_end);
  request.target = head.substr(method_end + 1, target_end - method_end - 1);
  request.body = std::move(body);
  return request;
}

}  // namespace

bool ByteReplyServer::Writer::write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (gone_at_ || stopping_) return false;
    pollfd entry{socket_, POLLOUT, 0};
    // A client that stops reading leaves the socket unwritable; the timeout returns to the loop
    // head, where stopping_ is checked again.
    if (::poll(&entry, 1, 100) <= 0) continue;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would by default end the test process.
    const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) {
      gone_at_ = Clock::now();
      return false;
    }
    // send may take just part of the bytes, so the loop goes on with the rest, and written_ counts
    // what the socket accepted, not what the client has read.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
    written_ += static_cast<std::size_t>(sent);
  }
  return true;
}

bool ByteReplyServer::Writer::pause(std::chrono::milliseconds wait) {
  const auto until = Clock::now() + wait;
  while (!gone_at_ && !stopping_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return true;
    // The client sends nothing more after its request: readable means it closed.
    pollfd entry{socket_, POLLIN | POLLRDHUP, 0};
    // A pause of 250 ms polls for up to 100, 100 and then about 50 ms, so a stop is noticed before
    // the whole wait has passed.
    if (::poll(&entry, 1, static_cast<int>(std::min<long>(left.count(), 100))) > 0) {
      char byte;
      // MSG_PEEK leaves any byte in place, and a result of 0 is the peer's orderly close.
      if (::recv(socket_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) gone_at_ = Clock::now();
    }
  }
  return false;
}

ByteReplyServer::ByteReplyServer(Replier replier) : replier_(std::move(replier)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 16);
  // The address was bound with port 0, so the system picked a free port; getsockname fills it in
  // for url().
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, since the thread uses the listener and the members at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

ByteReplyServer::~ByteReplyServer() {
  // The flag goes up before the shutdown, so an acceptor woken by it leaves its loop. The
  // descriptor is closed after the join, while no thread polls it any more.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  // With the acceptor joined, no connection can be added. The threads are swapped out and joined
  // without the lock because serve takes the same mutex to record its exchange; joining under it
  // would deadlock.
  std::vector<std::thread> connections;
  {
    const std::lock_guard hold(mutex_);
    connections.swap(connections_);
  }
  for (std::thread& connection : connections) connection.join();
}

std::string ByteReplyServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void ByteReplyServer::accept_loop() {
  while (!stopping_) {
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    const std::lock_guard hold(mutex_);
    connections_.emplace_back([this, socket] { serve(socket); });
  }
}

void ByteReplyServer::serve(int socket) {
  if (auto request = read_request(socket)) {
    Writer writer(socket, stopping_);
    replier_(*request, writer);
    // Ends the reply for a client that reads until close. This comes before the exchange is
    // recorded, so a client can have the whole reply before exchanges() shows it; tests should use
    // wait_for_exchanges first.
    if (!writer.gone_at_) ::shutdown(socket, SHUT_WR);
    {
      const std::lock_guard hold(mutex_);
      exchanges_.push_back({std::move(*request), writer.written_, writer.gone_at_});
    }
    ended_.notify_all();
  }
  ::close(socket);
}

std::vector<ByteReplyServer::Exchange> ByteReplyServer::exchanges() const {
  const std::lock_guard hold(mutex_);
  return exchanges_;
}

// Returns at once when the count is already reached, and false when the time runs out first.
bool ByteReplyServer::wait_for_exchanges(std::size_t count, std::chrono::milliseconds wait) const {
  std::unique_lock hold(mutex_);
  return ended_.wait_for(hold, wait, [&] { return exchanges_.size() >= count; });
}

std::string ByteReplyServer::head(std::string_view status_line, const std::vector<std::string>& headers) {
  std::string text(status_line);
  text += "\r\n";
  for (const std::string& header : headers) text += header + "\r\n";
  return text + "\r\n";
}

// The size is in hex, so 26 bytes give "1a". Empty data gives "0" and a blank line, which is the
// chunk that ends a chunked body.
std::string ByteReplyServer::chunk(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return std::string(size) + std::string(data) + "\r\n";
}

std::string ByteReplyServer::json_reply(std::string_view body, int status) {
  return head("HTTP/1.1 " + std::to_string(status) + " X",
              {"Content-Type: application/json", "Content-Length: " + std::to_string(body.size()),
               "Connection: close"}) +
         std::string(body);
}

bool write_gzip_of_zeros(ByteReplyServer::Writer& writer, std::size_t inflated) {
  z_stream stream{};
  // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead of
  // its own.
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  const std::string zeros(std::size_t{1} << 20, '\0');
  std::string out(std::size_t{1} << 16, '\0');
  bool open = true;
  std::size_t left = inflated;
  int flush = Z_NO_FLUSH;
  while (open && flush != Z_FINISH) {
    const std::size_t take = std::min(left, zeros.size());
    left -= take;
    // The last piece carries Z_FINISH: 2.5 MiB goes in as 1, 1 and 0.5 MiB. For 0 bytes the first
    // round already finishes, giving a valid empty gzip stream.
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(take);
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, flush);
      const std::size_t produced = out.size() - stream.avail_out;
      if (produced > 0 && !writer.write(std::string_view(out.data(), produced))) open = false;
    } while (open && stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return open;
}

}  // namespace corvanite::testing
