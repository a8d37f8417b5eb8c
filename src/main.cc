// Process entry: the desktop window by default, the browser host with --serve.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/second_start.h"
#include "app/version.h"
#include "platform/command_line.h"
#include "platform/desktop_loader.h"
#include "platform/running_instance.h"
#include "platform/serve/browser_host.h"
#include "store/data_dir_lock.h"
#include "util/warning_line.h"

namespace {

// Runs the window or the browser host on the data folder, which this start holds for
// as long as it runs: nothing of it touches the data before the lock is taken.
int run_on_data_folder(const corvanite::CommandLine& line) {
  using namespace corvanite;
  const bool window = line.mode == CommandLine::Mode::kWindow;
  auto lock = DataDirLock::take();
  if (!lock) return refuse_start(window, lock.error());
  const std::optional<std::filesystem::path> folder = lock->folder();
  auto app = create_app(std::move(*lock));
  // A start without a way in for the next one still runs; the next is then told
  // only that this one runs. The listener ends before the app releases the lock.
  std::unique_ptr<InstanceListener> instance;
  if (folder) {
    auto listening = InstanceListener::listen(*folder);
    if (listening) {
      instance = std::move(*listening);
    } else {
      write_warning_line("warning: a second start cannot reach this one: " + listening.error());
    }
  }
  return window ? run_desktop_window(*app, instance.get()) : run_browser_host(*app, line.port, instance.get());
}

}  // namespace

int main(int argc, char** argv) {
  using corvanite::CommandLine;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto line = corvanite::parse_command_line(args);
  if (!line) {
    std::fprintf(stderr, "error: %s\n%.*s\n", line.error().c_str(), static_cast<int>(corvanite::kUsage.size()),
                 corvanite::kUsage.data());
    return 2;
  }
  if (line->mode == CommandLine::Mode::kVersion) {
    std::printf("corvanite %.*s\n", static_cast<int>(corvanite::kVersion.size()), corvanite::kVersion.data());
    return 0;
  }
  return run_on_data_folder(*line);
}
