// Files whose edit the user is always asked about, whatever rule would let it pass:
// git's own (any path with a ".git" component: a repository's config and hooks
// decide what git runs, the program's own git in a worktree included) and the
// agent's settings files (".claude/settings*.json", whose rules the agent command
// line and the next launch obey). Reads the file system; safe from any thread.
#pragma once

#include <string_view>

namespace corvanite {

// Whether an edit of `path` (relative ones taken from `cwd`) must be asked: judged
// where the path leads once ".." and symbolic links are resolved; a path that
// cannot be resolved is asked too.
bool is_always_asked_edit(std::string_view path, std::string_view cwd);

}  // namespace corvanite
