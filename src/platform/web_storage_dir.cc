#include "platform/web_storage_dir.h"

#include <system_error>

#include "store/data_dir.h"

namespace corvanite {

std::optional<std::filesystem::path> web_storage_dir() {
  const auto dir = data_dir();
  if (!dir) return std::nullopt;
  // The web view wants an absolute folder; a relative data directory is taken from
  // the current folder, as the stores take it.
  std::error_code error;
  auto absolute = std::filesystem::absolute(*dir / "webview", error);
  if (error) return std::nullopt;
  return absolute;
}

}  // namespace corvanite
