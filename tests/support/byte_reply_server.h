// A stand-in server on loopback that writes each reply byte for byte as the test
// says, for what no HTTP library would send: a reply larger than any bound, a gzip
// stream that inflates without end, a chunked body that never ends, a page dribbled a
// few bytes at a time, bytes that are not HTTP. Each connection carries one request:
// its head and body are read, the test's replier writes, and the connection closes.
// It records each exchange, and when the client went away in the middle of a reply.
// Safe from any thread; it stops when the object goes away (a replier still writing
// then sees the client gone).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvanite::testing {

class ByteReplyServer {
 public:
  using Clock = std::chrono::steady_clock;

  struct Request {
    std::string method;
    std::string target;  // path and query, as sent
    std::string body;
  };

  // The connection of one reply.
  class Writer {
   public:
    // Sends the bytes; false once the client has gone.
    bool write(std::string_view bytes);
    // Waits, watching the connection; false when the client went away meanwhile.
    bool pause(std::chrono::milliseconds wait);
    std::size_t written() const { return written_; }

   private:
    friend class ByteReplyServer;
    Writer(int socket, const std::atomic<bool>& stopping) : socket_(socket), stopping_(stopping) {}
    int socket_;
    const std::atomic<bool>& stopping_;
    std::size_t written_ = 0;
    std::optional<Clock::time_point> gone_at_;
  };

  struct Exchange {
    Request request;
    std::size_t written = 0;                 // bytes of the reply sent
    std::optional<Clock::time_point> gone_at;  // when the client was seen gone mid-reply
  };

  using Replier = std::function<void(const Request&, Writer&)>;
  explicit ByteReplyServer(Replier replier);
  ~ByteReplyServer();
  ByteReplyServer(const ByteReplyServer&) = delete;
  ByteReplyServer& operator=(const ByteReplyServer&) = delete;

  // "http://127.0.0.1:<port>".
  std::string url() const;
  // The exchanges whose reply has ended, in the order they ended.
  std::vector<Exchange> exchanges() const;
  // Waits (at most `wait`) until `count` replies have ended.
  bool wait_for_exchanges(std::size_t count, std::chrono::milliseconds wait) const;

  // Reply helpers: a status line and header lines ending the head ("HTTP/1.1 200 OK",
  // {"Content-Length: 2"}), and one chunk of a chunked body.
  static std::string head(std::string_view status_line, const std::vector<std::string>& headers);
  static std::string chunk(std::string_view data);
  // A whole reply: status 200 (or the one given), JSON, Content-Length, closing.
  static std::string json_reply(std::string_view body, int status = 200);

 private:
  void accept_loop();
  void serve(int socket);

  Replier replier_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;  // guards exchanges_ and connections_
  mutable std::condition_variable ended_;  // an exchange was added
  std::vector<Exchange> exchanges_;
  std::vector<std::thread> connections_;
};

// The gzip stream of `inflated` zero bytes, written in pieces as deflate gives them:
// a few hundred KiB on the wire per GiB inflated. False once the client has gone.
bool write_gzip_of_zeros(ByteReplyServer::Writer& writer, std::size_t inflated);

}  // namespace corvanite::testing
