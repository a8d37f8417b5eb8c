#include "commands/task_code_ref_commands.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "git/git_runner.h"
#include "model/json_records.h"
#include "model/content_bounds.h"
#include "model/json_writer.h"
#include "model/repo_name.h"
#include "store/store_phases.h"
#include "store/task_reads.h"
#include "util/text.h"

namespace corvanite {
namespace {

using TaskIds = std::set<std::string>;

void write_resolved_code_ref(JsonWriter& writer, const ResolvedCodeRef& ref) {
  writer.begin_object();
  write_code_ref_fields(writer, ref.code_ref);
  writer.bool_field("stale", ref.stale);
  writer.end_object();
}

// Depth first, with the open nodes on a list of its own rather than on the call stack.
void write_code_tree_node(JsonWriter& writer, const CodeTreeNode& top) {
  std::vector<std::pair<const CodeTreeNode*, std::size_t>> open;  // a node and its next child
  const auto begin = [&](const CodeTreeNode& node) {
    writer.begin_object();
    writer.string_field("name", node.name);
    writer.string_field("path", node.path);
    writer.bool_field("isDir", node.is_dir);
    writer.uint_field("taskCount", node.task_count);
    writer.key("children");
    writer.begin_array();
    open.emplace_back(&node, 0);
  };
  begin(top);
  while (!open.empty()) {
    auto& [node, next] = open.back();
    if (next < node->children.size()) {
      begin(node->children[next++]);
      continue;
    }
    writer.end_array();
    writer.end_object();
    open.pop_back();
  }
}

bool git_tracks(const std::string& repo_path, const std::string& path) {
  // A path holding a NUL names no file; git would be handed only the part before it.
  if (path.find('\0') != std::string::npos) return false;
  return run_git(repo_path, {"ls-files", "--error-unmatch", "--", path}, {.literal_pathspecs = true}).has_value();
}

// A node of the tree while it is built: children by segment in byte order, the tasks
// whose references point at the node itself, and whether any does.
struct BuildingNode {
  std::map<std::string, BuildingNode> children;
  TaskIds own_tasks;
  bool pointed_at = false;
};

// A node being finished: its building node, the next of its children to finish, the
// node as far as it is done, and the ids of every task at or below it so far.
struct FinishingNode {
  const BuildingNode* building;
  std::map<std::string, BuildingNode>::const_iterator next_child;
  CodeTreeNode node;
  TaskIds tasks;
};

// The finished top-level nodes, in name order. Depth first, with the nodes from the
// top down to the one being finished on a list of their own rather than on the call
// stack.
std::vector<CodeTreeNode> finish_tree(const BuildingNode& root) {
  std::vector<CodeTreeNode> top;
  std::vector<FinishingNode> open;
  const auto begin = [&](const std::string& name, const BuildingNode& building) {
    FinishingNode finishing{&building, building.children.begin(), {}, building.own_tasks};
    finishing.node.name = name;
    finishing.node.path = open.empty() ? name : open.back().node.path + "/" + name;
    open.push_back(std::move(finishing));
  };
  for (const auto& [name, child] : root.children) {
    begin(name, child);
    while (!open.empty()) {
      FinishingNode& current = open.back();
      if (current.next_child != current.building->children.end()) {
        const auto& [child_name, grandchild] = *current.next_child++;
        begin(child_name, grandchild);
        continue;
      }
      CodeTreeNode& node = current.node;
      std::stable_sort(node.children.begin(), node.children.end(), [](const CodeTreeNode& a, const CodeTreeNode& b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        return a.name < b.name;
      });
      node.task_count = current.tasks.size();
      node.is_dir = !node.children.empty() || !current.building->pointed_at;
      FinishingNode done = std::move(current);
      open.pop_back();
      if (open.empty()) {
        top.push_back(std::move(done.node));
      } else {
        open.back().tasks.merge(done.tasks);
        open.back().node.children.push_back(std::move(done.node));
      }
    }
  }
  return top;
}

}  // namespace

std::string to_json_text(const std::vector<ResolvedCodeRef>& refs) {
  return records_to_json_text(std::span<const ResolvedCodeRef>(refs), write_resolved_code_ref);
}

std::string to_json_text(const std::vector<CodeTreeNode>& nodes) {
  return records_to_json_text(std::span<const CodeTreeNode>(nodes), write_code_tree_node);
}

std::unordered_map<std::string, std::string> collect_repo_names(const std::vector<std::string>& repo_paths) {
  std::unordered_map<std::string, std::string> repos;
  for (const std::string& path : repo_paths) repos[repo_display_name(path)] = path;
  return repos;
}

std::vector<ResolvedCodeRef> mark_stale_code_refs(const std::vector<CodeRef>& refs,
                                                  const std::unordered_map<std::string, std::string>& repos) {
  std::vector<ResolvedCodeRef> resolved;
  resolved.reserve(refs.size());
  for (const CodeRef& ref : refs) {
    const auto repo = repos.find(ref.repo);
    resolved.push_back({ref, repo == repos.end() || !git_tracks(repo->second, ref.path)});
  }
  return resolved;
}

std::vector<CodeTreeNode> build_code_tree(const std::vector<TaskSummary>& tasks) {
  std::map<std::string, TaskIds> tasks_by_key;
  for (const TaskSummary& task : tasks) {
    for (const CodeRef& ref : task.code_refs) {
      // A longer path stays on its task but has no place in the tree.
      if (!within_bound(kCodeRefPathBound, ref.path)) continue;
      tasks_by_key[ref.repo + "/" + ref.path].insert(task.id);
    }
  }
  BuildingNode root;
  for (auto& [key, ids] : tasks_by_key) {
    const std::vector<std::string_view> segments = split_non_empty(key, '/');
    BuildingNode* node = &root;
    for (std::size_t level = 0; level < segments.size() && level < kMaxCodeTreeDepth; ++level) {
      node = &node->children[std::string(segments[level])];
    }
    // A reference below the deepest level counts there, as a folder it lies in.
    if (segments.size() <= kMaxCodeTreeDepth) node->pointed_at = true;
    node->own_tasks.merge(ids);
  }
  return finish_tree(root);
}

Result<std::vector<ResolvedCodeRef>> resolve_code_refs(AppState& state, const std::string& project_id,
                                                       const std::string& task_id) {
  const Project project = CORVANITE_TRY(load_project_locked(state.db, project_id));
  const Task task = CORVANITE_TRY(load_task_locked(state.db, project_id, task_id));
  return mark_stale_code_refs(task.code_refs, collect_repo_names(project.repo_paths));
}

Result<std::vector<CodeTreeNode>> code_tree(AppState& state, const std::string& project_id) {
  const auto tasks = CORVANITE_TRY(
      with_project_store(state.db, project_id, [](ProjectStore& store) { return list_root_task_summaries(store); }));
  return build_code_tree(tasks);
}

}  // namespace corvanite
