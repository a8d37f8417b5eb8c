#include "platform/running_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

namespace corvanite {
namespace {

// Lines longer than this are refused; both fit well within it.
constexpr std::size_t kMaxLine = 512;
constexpr std::size_t kMaxStartupId = 256;
// How long the asker waits for the answer, and the listener for the question, which
// the asker sends as soon as it is connected: a peer that says nothing keeps the
// next one waiting for less than that one waits.
constexpr timeval kAnswerWait{.tv_sec = 3, .tv_usec = 0};
constexpr timeval kQuestionWait{.tv_sec = 1, .tv_usec = 0};

constexpr std::string_view kNotReady = "not-ready";
constexpr std::string_view kWindow = "window";
constexpr std::string_view kWindowPresented = "window presented";
constexpr std::string_view kBrowserHost = "browser-host ";
constexpr std::string_view kPresent = "present";
constexpr std::string_view kWhere = "where";

std::string os_error(int errno_value) { return std::strerror(errno_value); }

// The socket's address in the folder. A long folder is reached through this
// process's descriptor of it, since an address holds little more than a hundred bytes.
struct SocketAddress {
  sockaddr_un address{};
  UniqueFd folder;  // open while the address is used
};

std::expected<SocketAddress, std::string> socket_address(const std::filesystem::path& folder) {
  SocketAddress result;
  result.address.sun_family = AF_UNIX;
  std::string path = ((folder.empty() ? std::filesystem::path(".") : folder) / kInstanceSocketFile).string();
  if (path.size() >= sizeof(result.address.sun_path)) {
    result.folder = UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (result.folder.fd < 0) return std::unexpected(os_error(errno));
    path = "/proc/self/fd/" + std::to_string(result.folder.fd) + "/" + kInstanceSocketFile;
  }
  std::memcpy(result.address.sun_path, path.c_str(), path.size() + 1);
  return result;
}

bool peer_is_this_user(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

void set_timeouts(int connection, const timeval& wait) {
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
}

// One line, without its line feed; nothing when the peer sent none in time or sent
// more than kMaxLine first.
std::optional<std::string> read_line(int connection) {
  std::string line;
  char buffer[kMaxLine + 1];
  while (line.size() <= kMaxLine) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    line.append(buffer, static_cast<std::size_t>(got));
    if (const auto end = line.find('\n'); end != std::string::npos) {
      line.resize(end);
      return line;
    }
  }
  return std::nullopt;
}

bool write_line(int connection, std::string line) {
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Printable ASCII without blanks, as launchers make them.
bool plain_startup_id(std::string_view id) {
  if (id.size() > kMaxStartupId) return false;
  for (const char c : id) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

std::optional<InstanceRequest> parse_request(std::string_view line) {
  if (line == kWhere) return InstanceRequest{};
  if (line == kPresent) return InstanceRequest{.present = true, .startup_id = {}};
  if (line.starts_with(kPresent) && line.size() > kPresent.size() && line[kPresent.size()] == ' ') {
    const std::string_view id = line.substr(kPresent.size() + 1);
    // An id that is not plain is dropped: the window still comes forward.
    return InstanceRequest{.present = true, .startup_id = plain_startup_id(id) ? std::string(id) : std::string()};
  }
  return std::nullopt;
}

std::string request_line(const InstanceRequest& request) {
  if (!request.present) return std::string(kWhere);
  if (request.startup_id.empty() || !plain_startup_id(request.startup_id)) return std::string(kPresent);
  return std::string(kPresent) + " " + request.startup_id;
}

// Only the page of a browser host on the loopback address passes: the address is
// shown to the user as it stands.
bool loopback_page_address(std::string_view address) {
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  if (!address.starts_with(kPrefix) || !address.ends_with('/')) return false;
  const std::string_view port = address.substr(kPrefix.size(), address.size() - kPrefix.size() - 1);
  if (port.empty() || port.size() > 5 || port.front() == '0') return false;
  unsigned value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

std::string reply_line(const InstanceReply& reply) {
  switch (reply.kind) {
    case InstanceReply::Kind::kWindow:
      return std::string(reply.presented ? kWindowPresented : kWindow);
    case InstanceReply::Kind::kBrowserHost:
      if (loopback_page_address(reply.address)) return std::string(kBrowserHost) + reply.address;
      break;
    case InstanceReply::Kind::kNotReady:
      break;
  }
  return std::string(kNotReady);
}

std::optional<InstanceReply> parse_reply(std::string_view line) {
  if (line == kNotReady) return InstanceReply{};
  if (line == kWindow) return InstanceReply{.kind = InstanceReply::Kind::kWindow, .presented = false, .address = {}};
  if (line == kWindowPresented)
    return InstanceReply{.kind = InstanceReply::Kind::kWindow, .presented = true, .address = {}};
  if (line.starts_with(kBrowserHost) && loopback_page_address(line.substr(kBrowserHost.size()))) {
    return InstanceReply{.kind = InstanceReply::Kind::kBrowserHost,
                         .address = std::string(line.substr(kBrowserHost.size()))};
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::unique_ptr<InstanceListener>, std::string> InstanceListener::listen(
    const std::filesystem::path& folder) {
  auto address = socket_address(folder);
  if (!address) return std::unexpected(address.error());
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd < 0) return std::unexpected(os_error(errno));
  // What is there is what an earlier holder left: the lock says none runs.
  if (::unlink(address->address.sun_path) != 0 && errno != ENOENT) return std::unexpected(os_error(errno));
  if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address->address), sizeof address->address) != 0 ||
      ::chmod(address->address.sun_path, 0600) != 0 || ::listen(socket.fd, 8) != 0) {
    return std::unexpected(os_error(errno));
  }
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
  return std::unique_ptr<InstanceListener>(
      new InstanceListener(std::move(socket), UniqueFd(stop[0]), UniqueFd(stop[1])));
}

InstanceListener::InstanceListener(UniqueFd socket, UniqueFd stop_read, UniqueFd stop_write)
    : socket_(std::move(socket)), stop_read_(std::move(stop_read)), stop_write_(std::move(stop_write)) {
  thread_ = std::thread([this] { serve(); });
}

InstanceListener::~InstanceListener() {
  const char stop = 1;
  while (::write(stop_write_.fd, &stop, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
  // The socket file stays: the lock may be another program's by now, and the next
  // holder replaces it.
}

void InstanceListener::answer_with(InstanceAnswer answer) {
  std::lock_guard<std::mutex> hold(answer_mutex_);
  answer_ = std::move(answer);
}

void InstanceListener::serve() {
  for (;;) {
    pollfd watched[2] = {{.fd = socket_.fd, .events = POLLIN, .revents = 0},
                         {.fd = stop_read_.fd, .events = POLLIN, .revents = 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents != 0) return;
    if ((watched[0].revents & POLLIN) == 0) continue;
    const UniqueFd connection(::accept4(socket_.fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.fd < 0) {
      // Out of descriptors, say: the asker waits its time and goes on without an answer.
      if (errno != EINTR && errno != ECONNABORTED) ::poll(nullptr, 0, 100);
      continue;
    }
    answer_one(connection.fd);
  }
}

void InstanceListener::answer_one(int connection) {
  if (!peer_is_this_user(connection)) return;
  set_timeouts(connection, kQuestionWait);
  const auto line = read_line(connection);
  if (!line) return;
  const auto request = parse_request(*line);
  if (!request) return;
  InstanceReply reply;
  {
    std::lock_guard<std::mutex> hold(answer_mutex_);
    if (answer_) reply = answer_(*request);
  }
  (void)write_line(connection, reply_line(reply));  // an asker gone meanwhile needs nothing
}

std::expected<InstanceReply, std::string> ask_running_instance(const std::filesystem::path& folder,
                                                               const InstanceRequest& request) {
  auto address = socket_address(folder);
  if (!address) return std::unexpected(address.error());
  const UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (connection.fd < 0) return std::unexpected(os_error(errno));
  set_timeouts(connection.fd, kAnswerWait);
  int connected;
  while ((connected = ::connect(connection.fd, reinterpret_cast<const sockaddr*>(&address->address),
                                sizeof address->address)) != 0 &&
         errno == EINTR) {
  }
  if (connected != 0)
    return std::unexpected("nothing answers at " + std::string(kInstanceSocketFile) + ": " + os_error(errno));
  if (!peer_is_this_user(connection.fd)) return std::unexpected("what answers belongs to another user");
  if (!write_line(connection.fd, request_line(request))) return std::unexpected("it took no question");
  const auto line = read_line(connection.fd);
  if (!line) return std::unexpected("it answered nothing in time");
  auto reply = parse_reply(*line);
  if (!reply) return std::unexpected("its answer is not understood");
  return std::move(*reply);
}

}  // namespace corvanite
