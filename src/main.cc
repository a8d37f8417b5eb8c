// Process entry: the desktop window by default, the browser host with --serve.
#include <cstdio>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/version.h"
#include "platform/command_line.h"
#include "platform/desktop_loader.h"
#include "platform/serve/browser_host.h"

int main(int argc, char** argv) {
  using corvanite::CommandLine;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto line = corvanite::parse_command_line(args);
  if (!line) {
    std::fprintf(stderr, "error: %s\n%.*s\n", line.error().c_str(), static_cast<int>(corvanite::kUsage.size()),
                 corvanite::kUsage.data());
    return 2;
  }
  switch (line->mode) {
    case CommandLine::Mode::kVersion:
      std::printf("corvanite %.*s\n", static_cast<int>(corvanite::kVersion.size()), corvanite::kVersion.data());
      return 0;
    case CommandLine::Mode::kServe: {
      auto app = corvanite::create_app();
      return corvanite::run_browser_host(*app, line->port);
    }
    case CommandLine::Mode::kWindow: {
      auto app = corvanite::create_app();
      return corvanite::run_desktop_window(*app);
    }
  }
  return 0;
}
