// What the code references of tasks say about the project's repositories: the
// check of one task's references against the files git tracks (resolve_code_refs),
// and the tree of repositories, folders and files that the top-level tasks point
// into, with a task count per node (code_tree). Both read the stores in one phase
// each and run git only after the lock is released; neither writes anything.
// Safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands/app_state.h"
#include "model/code_ref.h"
#include "model/task.h"
#include "model/task_summary.h"
#include "util/error.h"

namespace corvanite {

// A code reference with its check result: the members of CodeRef in their own order,
// then "stale", in one flat object.
struct ResolvedCodeRef {
  CodeRef code_ref;
  bool stale = false;  // no repository of that name, or git does not track the path

  bool operator==(const ResolvedCodeRef&) const = default;
};

// One node of the code tree; JSON {"name","path","isDir","taskCount","children"}.
struct CodeTreeNode {
  std::string name;  // the node's own path segment (at the top: the repository name)
  std::string path;  // the segments from the top down to this node, joined by "/"
  bool is_dir = false;        // it has children, or no reference points at it itself
  std::uint64_t task_count = 0;  // distinct tasks pointing at it or below it
  std::vector<CodeTreeNode> children;  // directories first, then by name

  bool operator==(const CodeTreeNode&) const = default;
};

std::string to_json_text(const std::vector<ResolvedCodeRef>& refs);
std::string to_json_text(const std::vector<CodeTreeNode>& nodes);

// Repository name -> repository path; of several paths with one name, the last wins.
std::unordered_map<std::string, std::string> collect_repo_names(const std::vector<std::string>& repo_paths);

// Each reference checked in order: stale without any git call when its repository
// name is unknown (exact comparison), else unless `git ls-files --error-unmatch`
// knows its path. The path is taken literally (no pathspec magic or wildcards), so a
// stored path can never match more than the one file it names.
std::vector<ResolvedCodeRef> mark_stale_code_refs(const std::vector<CodeRef>& refs,
                                                  const std::unordered_map<std::string, std::string>& repos);

// The tree of the tasks' references (keyed "repo/path", only "/" separating, empty
// segments left out); top-level nodes by name. Runs no git and reads no files. It is
// at most kMaxCodeTreeDepth levels deep: a reference below that counts at the deepest
// folder it lies in. A reference whose path is over its bound is left out.
std::vector<CodeTreeNode> build_code_tree(const std::vector<TaskSummary>& tasks);

// The commands. resolve_code_refs fails only when the project or the task cannot be
// read ("project not found: {}", "task not found: {}"); code_tree only when the
// project's top-level tasks cannot be read (sub-tasks' references do not count).
Result<std::vector<ResolvedCodeRef>> resolve_code_refs(AppState& state, const std::string& project_id,
                                                       const std::string& task_id);
Result<std::vector<CodeTreeNode>> code_tree(AppState& state, const std::string& project_id);

}  // namespace corvanite
