/*
 * Keeps one socket, a closed flag that stays set, and a buffer of the bytes received so far.
 * read_until and closed_within both go through read_for, which waits in poll so that a silent
 * server cannot hold the test past the deadline.
 */
#include "support/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvanite::testing {

RawConnection::RawConnection(std::uint16_t port) {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (socket_ >= 0 && ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(socket_);
    // Makes connected() false and keeps the destructor from closing the descriptor a second time.
    socket_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (socket_ >= 0) ::close(socket_);
}

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer
    // an error here instead of a SIGPIPE that would end the test process.
    const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void RawConnection::read_for(std::chrono::milliseconds wait, std::string_view stop_at) {
  const auto until = std::chrono::steady_clock::now() + wait;
  // Bytes from earlier calls count too: if stop_at is already in received_, nothing more is read.
  while (!closed_ && (stop_at.empty() || received_.find(stop_at) == std::string::npos)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{socket_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check above.
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::recv(socket_, buffer, sizeof(buffer), 0);
    if (got <= 0) {
      closed_ = true;
    } else {
      received_.append(buffer, static_cast<std::size_t>(got));
    }
  }
}

std::string RawConnection::read_until(std::string_view text, std::chrono::milliseconds wait) {
  read_for(wait, text);
  return received_;
}

bool RawConnection::closed_within(std::chrono::milliseconds wait) {
  read_for(wait, {});
  return closed_;
}

bool RawConnection::cut_off_while_trickling(std::string_view bytes, std::chrono::milliseconds between) {
  for (char byte : bytes) {
    // The wait for a close doubles as the pause between bytes, and the pause after the last byte
    // counts as well.
    if (!send(std::string_view(&byte, 1)) || closed_within(between)) return true;
  }
  return false;
}

}  // namespace corvanite::testing
