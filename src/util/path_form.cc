/*
 * Compares paths by their components alone; links count as followed if the caller passes both
 * paths through resolved_path() first.
 */
#include "util/path_form.h"

#include <algorithm>
#include <system_error>

namespace corvanite {

namespace fs = std::filesystem;

fs::path resolved_path(const fs::path& path) {
  std::error_code unresolved;
  fs::path real = fs::weakly_canonical(path, unresolved);
  return unresolved ? path.lexically_normal() : real;
}

bool is_at_or_under(const fs::path& path, const fs::path& folder) {
  const auto [left, right] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  // The whole folder was matched, as /a/b is within /a/b/c.
  return left == folder.end();
}

bool is_strictly_under(const fs::path& path, const fs::path& folder) {
  const auto [left, right] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  // Components left over in path rule out the folder itself.
  return left == folder.end() && right != path.end();
}

}  // namespace corvanite
