/*
 * Puts a receive buffer, a deadline and a byte budget between a socket and the HTTP library. For
 * each request, wait_for_request comes first, then begin_request sets both limits, and read
 * refills the buffer within them. Bytes received beyond one request stay buffered for the next. A
 * failed or refused refill marks the connection as closing.
 */
#include "platform/connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace corvanite {

namespace {

constexpr std::size_t kReceiveBytes = 16 * 1024;

void address_of(int socket, bool peer, std::string& ip, int& port) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  const int got = peer ? ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length)
                       : ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  // On failure, or for an address that is not IPv4, `ip` and `port` keep the caller's values.
  if (got != 0 || address.sin_family != AF_INET) return;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
  ip = text;
  port = ntohs(address.sin_port);
}

}  // namespace

ConnectionStream::ConnectionStream(int socket, std::chrono::milliseconds io_timeout)
    : socket_(socket), io_timeout_(io_timeout) {}

bool ConnectionStream::poll_for(short events, std::chrono::milliseconds wait) const {
  pollfd entry{socket_, events, 0};
  // A negative timeout would make poll wait forever, and read_wait goes negative once the deadline
  // has passed, hence the floor of 0.
  const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
  return ready > 0;
}

std::chrono::milliseconds ConnectionStream::read_wait() const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
  return std::min(io_timeout_, left);
}

bool ConnectionStream::wait_for_request(std::chrono::milliseconds wait) {
  if (buffered_from_ < buffer_.size()) return true;
  if (!poll_for(POLLIN, wait)) return false;
  char byte = 0;
  // Peeking leaves the byte in the socket for read to receive; a readable socket that yields none
  // has ended.
  if (::recv(socket_, &byte, 1, MSG_PEEK) > 0) return true;
  closing_ = true;  // the peer has closed its side
  return false;
}

void ConnectionStream::begin_request(std::chrono::milliseconds within, std::size_t budget) {
  deadline_ = std::chrono::steady_clock::now() + within;
  // Bytes already received belong to this request.
  const std::size_t held = buffer_.size() - buffered_from_;
  // With a budget of 100 and 30 bytes held, 70 more may be received. If more is held than the
  // budget allows, it stops at 0 instead of wrapping around.
  budget_ = budget > held ? budget - held : 0;
}

bool ConnectionStream::is_readable() const {
  return buffered_from_ < buffer_.size() || (read_wait().count() > 0 && poll_for(POLLIN, read_wait()));
}

bool ConnectionStream::is_writable() const { return poll_for(POLLOUT, io_timeout_); }

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (buffered_from_ == buffer_.size()) {
    buffer_.clear();
    buffered_from_ = 0;
    // Past its deadline or budget the request is cut off, and so is the connection.
    if (budget_ == 0 || !is_readable()) {
      closing_ = true;
      return -1;
    }
    // Never asks for more than the budget has left, so the subtraction below can't go under zero.
    buffer_.resize(std::min(kReceiveBytes, budget_));
    ssize_t received = 0;
    do {
      received = ::recv(socket_, buffer_.data(), buffer_.size(), 0);
    } while (received < 0 && errno == EINTR);
    if (received <= 0) {
      buffer_.clear();
      closing_ = true;
      return received;
    }
    buffer_.resize(static_cast<std::size_t>(received));
    budget_ -= static_cast<std::size_t>(received);
  }
  // May hand over less than `size`; the rest stays buffered for the next call, which then touches
  // neither socket nor limits.
  const std::size_t taken = std::min(size, buffer_.size() - buffered_from_);
  std::copy_n(buffer_.data() + buffered_from_, taken, ptr);
  buffered_from_ += taken;
  return static_cast<ssize_t>(taken);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (!is_writable()) return -1;
  ssize_t sent = 0;
  do {
    // Without MSG_NOSIGNAL, sending to a peer that has gone would raise SIGPIPE, which by default
    // ends the process. The count returned may be below `size`.
    sent = ::send(socket_, ptr, size, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const { address_of(socket_, true, ip, port); }

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const { address_of(socket_, false, ip, port); }

}  // namespace corvanite
