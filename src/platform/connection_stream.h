// One accepted connection of our loopback HTTP servers as the HTTP library reads and
// writes it. The reading of each request (its header and body) has a deadline and a
// byte budget, so that a client sending one byte now and then, or an endless header
// or chunked body, cannot keep a connection or its memory for good; once a request
// has been read, nothing limits how long its handler may take. Used by the one
// thread that serves the connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include <httplib.h>

namespace corvanite {

class ConnectionStream final : public httplib::Stream {
 public:
  // `io_timeout` bounds each wait for the peer to send or accept bytes.
  ConnectionStream(int socket, std::chrono::milliseconds io_timeout);

  // Waits up to `wait` for the first byte of the next request; false when none came
  // (closing() tells when the peer has closed).
  bool wait_for_request(std::chrono::milliseconds wait);
  // The next request must be read within `within` and `budget` bytes.
  void begin_request(std::chrono::milliseconds within, std::size_t budget);
  // The connection ends once the current reply is sent (a body left unread, a
  // limit reached).
  void close_after_reply() { closing_ = true; }
  bool closing() const { return closing_; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return socket_; }

 private:
  // Waits for `events` on the socket for at most `wait`; true when they came.
  bool poll_for(short events, std::chrono::milliseconds wait) const;
  std::chrono::milliseconds read_wait() const;

  int socket_;
  std::chrono::milliseconds io_timeout_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  std::size_t budget_ = 0;  // bytes the current request may still take
  std::string buffer_;      // received, not yet handed to the library
  std::size_t buffered_from_ = 0;
  bool closing_ = false;
};

}  // namespace corvanite
