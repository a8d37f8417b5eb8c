#include "model/repo_name.h"

#include "util/utf8.h"

namespace corvanite {

std::string repo_display_name(std::string_view path) {
  // Walk back over trailing separators and "." components to the last one.
  while (!path.empty()) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == ".") {
      path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
      continue;
    }
    if (last == "..") break;
    return sanitize_utf8(last);
  }
  return "repo";
}

}  // namespace corvanite
