#include "app/second_start.h"

#include <cstdlib>
#include <string>

#include "platform/desktop_loader.h"
#include "platform/running_instance.h"
#include "util/warning_line.h"

namespace corvanite {
namespace {

// The launcher's startup notification (X11) or activation token (Wayland), which lets
// the running window take the focus in this start's name.
std::string launcher_startup_id() {
  for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
    if (const char* id = std::getenv(name); id != nullptr && *id != '\0') return id;
  }
  return {};
}

// What the running program answered, in words: after the line's message, and below
// the dialog's. Both empty when it answered nothing.
struct RunningProgram {
  std::string in_line;
  std::string in_dialog;
};

RunningProgram describe(const std::expected<InstanceReply, std::string>& reply) {
  if (!reply) return {};
  switch (reply->kind) {
    case InstanceReply::Kind::kWindow:
      if (reply->presented) return {"its window was brought to the front", "Its window was brought to the front."};
      return {"in its window", "It runs in its window."};
    case InstanceReply::Kind::kBrowserHost:
      return {"as the browser host at " + reply->address +
                  "; open the address it printed when it started, which carries its access token",
              "It runs as the browser host at " + reply->address +
                  ": open the address it printed when it started, which carries its access token."};
    case InstanceReply::Kind::kNotReady:
      return {"it is starting or ending", "It is starting or ending: try again in a moment."};
  }
  return {};
}

}  // namespace

int refuse_start(bool window, const DataDirLockRefusal& refusal) {
  if (!refusal.held_elsewhere) {
    write_warning_line("error: " + refusal.message);
    return 101;
  }
  const auto reply =
      ask_running_instance(refusal.folder, InstanceRequest{.present = window, .startup_id = launcher_startup_id()});
  const RunningProgram running = describe(reply);
  write_warning_line(running.in_line.empty() ? refusal.message : refusal.message + " (" + running.in_line + ")");
  if (window && !(reply && reply->presented)) {
    // A start from the desktop entry has no terminal to read the line above in; where
    // no display opens, the line is all there is.
    (void)show_desktop_message(
        refusal.message, running.in_dialog.empty() ? "Close it before starting Corvanite again." : running.in_dialog);
  }
  return kAlreadyRunningStatus;
}

}  // namespace corvanite
