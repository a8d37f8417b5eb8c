// Where a task's work lives: the branch named after the task and, for every
// repository of its project, the worktree folder inside the task's workspace
// folder. Every part of the program that looks at a task's work finds it by
// these rules. Pure functions (task_worktree_path reads the environment only);
// safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "model/task.h"
#include "store/registry.h"
#include "util/error.h"

namespace corvanite {

// The name of a repository towards the front end and in every record about it,
// and the name of its worktree folder: the last component of its path.
std::string repo_folder_name(std::string_view repository_path);

// The title in lower-case ASCII letters and digits, every other run of
// characters one "-", at most 40 characters, no "-" at either end; may be empty.
std::string branch_slug(std::string_view title);

// "corvanite/{key}-{short id}-{slug}": the project key in lower case; the short id
// is the task number, or the first 8 characters of the task id in a cloud-linked
// project (whose numbers may still change). An empty slug leaves a trailing "-".
std::string task_branch_name(const Project& project, const Task& task);

// "corvanite/{key}-{short id}-": what every name task_branch_name gives the task
// begins with, whatever its title.
std::string task_branch_prefix(const Project& project, const Task& task);

// The task's worktree folder of a repository inside its workspace folder.
std::filesystem::path task_worktree_folder(const std::filesystem::path& workspace,
                                           std::string_view repository_path);

// workspace_dir(task id) joined with the repository's folder name; fails as
// workspace_dir does.
Result<std::filesystem::path> task_worktree_path(std::string_view task_id,
                                                 std::string_view repository_path);

}  // namespace corvanite
