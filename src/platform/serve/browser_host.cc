#include "platform/serve/browser_host.h"

#include <fcntl.h>
#include <cerrno>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "platform/running_instance.h"
#include "platform/serve/serve_host.h"
#include "platform/serve/serve_token.h"

namespace corvanite {
namespace {

// SIGINT and SIGTERM are turned into a byte on this pipe. A handler, not a blocked
// mask, since libraries loaded with the program start threads of their own before
// main, and the signal may be delivered to any of them.
int exit_signal_pipe[2] = {-1, -1};
constexpr char kExitSignal = 's';
constexpr char kStopWaiting = 'q';

extern "C" void on_exit_signal(int) {
  const int saved = errno;
  [[maybe_unused]] const auto written = write(exit_signal_pipe[1], &kExitSignal, 1);
  errno = saved;
}

bool install_exit_signal_handlers() {
  if (pipe2(exit_signal_pipe, O_CLOEXEC) != 0) return false;
  struct sigaction action {};
  action.sa_handler = on_exit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

// Asks the host to exit for every signal, until told to stop waiting.
void wait_for_exit_signals(ServeHost& host) {
  char byte = 0;
  while (read(exit_signal_pipe[0], &byte, 1) == 1 && byte == kExitSignal) host.request_exit();
}

}  // namespace

int run_browser_host(HostedApp& app, std::uint16_t port, InstanceListener* instance) {
  auto token = make_serve_token();
  if (!token) {
    std::fprintf(stderr, "error: %s\n", token.error().c_str());
    return 101;
  }
  ServeHost host(app, ServeOptions{.port = port, .token = std::move(*token)});
  if (auto listening = host.listen(); !listening) {
    std::fprintf(stderr, "error: %s\n", listening.error().c_str());
    return 101;
  }
  if (!install_exit_signal_handlers()) {
    std::perror("error: cannot handle SIGINT and SIGTERM");
    return 101;
  }
  std::thread signal_waiter([&host] { wait_for_exit_signals(host); });
  if (instance != nullptr) {
    instance->answer_with([address = host.address_without_token()](const InstanceRequest&) {
      return InstanceReply{.kind = InstanceReply::Kind::kBrowserHost, .presented = false, .address = address};
    });
  }
  std::printf("Corvanite is running at %s\n", host.page_address().c_str());
  std::fflush(stdout);
  host.run();
  if (instance != nullptr) instance->answer_with(nullptr);
  [[maybe_unused]] const auto written = write(exit_signal_pipe[1], &kStopWaiting, 1);
  signal_waiter.join();
  return 0;
}

}  // namespace corvanite
