#include "platform/web_storage_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace corvanite {
namespace {

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir && *entry->pw_dir) {
    return entry->pw_dir;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> web_storage_dir() {
  std::filesystem::path data_dir;
  if (const char* configured = std::getenv("CORVANITE_DATA_DIR"); configured != nullptr) {
    data_dir = configured;
  } else if (auto home = home_folder()) {
    data_dir = *home / ".corvanite";
  } else {
    return std::nullopt;
  }
  // The web view wants an absolute folder; a relative data directory is taken from
  // the current folder, as the stores take it.
  std::error_code error;
  auto absolute = std::filesystem::absolute(data_dir / "webview", error);
  if (error) return std::nullopt;
  return absolute;
}

}  // namespace corvanite
