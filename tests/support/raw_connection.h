// A plain TCP connection to a loopback port, for tests that must send what an HTTP
// client would not (a body that never ends, a header sent a byte at a time) and see
// whether the server answers or closes. Used from one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvanite::testing {

class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return socket_ >= 0; }
  // False once the server no longer takes bytes.
  bool send(std::string_view bytes);
  // Reads until `text` has arrived, the server closes, or `wait` passes; everything
  // read so far.
  std::string read_until(std::string_view text, std::chrono::milliseconds wait);
  // Whether the server closes the connection within `wait` (what it sends first is
  // read and dropped).
  bool closed_within(std::chrono::milliseconds wait);
  // Sends the bytes one at a time, `between` apart, as a client that keeps a
  // connection by trickling would; whether the server closed it before the last.
  bool cut_off_while_trickling(std::string_view bytes, std::chrono::milliseconds between);

 private:
  // Reads for up to `wait`, until the server closes or, unless empty, `stop_at` arrives.
  void read_for(std::chrono::milliseconds wait, std::string_view stop_at);

  int socket_ = -1;
  bool closed_ = false;
  std::string received_;
};

}  // namespace corvanite::testing
