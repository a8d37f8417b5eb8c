// The name by which the model and the front end know a repository: the last
// component of its folder path. Pure function, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace corvanite {

// The last normal component of `path` ("/home/sam/app/" and "/home/sam/app/."
// give "app"), with invalid UTF-8 replaced by U+FFFD; "repo" when the path has
// none ("/", "", ".") or ends in "..". Never empty, never "." or "..", and never
// holding a "/", so it is safe as one component of a path built from it.
std::string repo_display_name(std::string_view path);

}  // namespace corvanite
