// The data directory and the places inside it that every store and service uses.
// The helpers only compute paths: they never touch the file system. The directory
// is resolved anew on every call. Safe from any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/error.h"

namespace corvanite {

// CORVANITE_DATA_DIR when it is present (even empty, unchanged), else
// ".corvanite" in the user's profile folder; DataDir error when neither exists.
Result<std::filesystem::path> data_dir();
// data_dir / "projects" / project id
Result<std::filesystem::path> project_dir(std::string_view project_id);
// data_dir / "workspaces" / task id
Result<std::filesystem::path> workspace_dir(std::string_view task_id);
// project_dir / "transcripts" / "<session id>.jsonl.gz"
Result<std::filesystem::path> transcript_path(std::string_view project_id, std::string_view session_id);
// project_dir / "planning" / "<task id>.json"
Result<std::filesystem::path> planning_path(std::string_view project_id, std::string_view task_id);

// True when `id` can be joined into a path as exactly one plain component: not
// empty, not "." or "..", and without a separator ("/" or "\"), a colon or a NUL.
bool is_plain_path_component(std::string_view id);

// The Io error with which the helpers refuse an identifier that is not plain.
Error invalid_path_component(std::string_view id);

}  // namespace corvanite
