/*
 * Builds a task's branch name and worktree folder from the project, task and repository path
 * alone, without asking git. The full branch name is the prefix plus the title's slug, so a
 * retitled task keeps its prefix.
 */
#include "git/task_branch.h"

#include "model/repo_name.h"
#include "store/data_dir.h"

namespace corvanite {
namespace {

constexpr std::size_t kSlugLength = 40;
constexpr std::size_t kShortIdLength = 8;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_slug_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

// Recorded commits are matched to their repository by this name, so changing the rule would cut
// existing records off.
std::string repo_folder_name(std::string_view repository_path) {
  return repo_display_name(repository_path);
}

std::string branch_slug(std::string_view title) {
  // Every byte of a non-ASCII character becomes "-"; runs collapse to one below,
  // so the result is the same as one "-" per character.
  std::string slug;
  bool pending_dash = false;
  for (const char raw : title) {
    const char c = ascii_lower(raw);
    if (!is_slug_char(c)) {
      // The dash waits for the next kept character, so none starts or ends the slug: " Fix: Über"
      // gives "fix-ber".
      pending_dash = !slug.empty();
      continue;
    }
    if (pending_dash) slug.push_back('-');
    pending_dash = false;
    slug.push_back(c);
  }
  // The cut can land just after a dash, which the loop then drops, leaving 39 characters.
  if (slug.size() > kSlugLength) slug.resize(kSlugLength);
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

std::string task_branch_name(const Project& project, const Task& task) {
  return task_branch_prefix(project, task) + branch_slug(task.title);
}

std::string task_branch_prefix(const Project& project, const Task& task) {
  std::string key;
  for (const char c : project.key) key.push_back(ascii_lower(c));
  const std::string short_id =
      project.is_cloud ? task.id.substr(0, kShortIdLength) : std::to_string(task.number);
  // The closing dash keeps numbers apart under starts_with: "corvanite/ab-1-" does not match
  // "corvanite/ab-12-fix".
  return "corvanite/" + key + "-" + short_id + "-";
}

std::filesystem::path task_worktree_folder(const std::filesystem::path& workspace,
                                           std::string_view repository_path) {
  return workspace / repo_folder_name(repository_path);
}

Result<std::filesystem::path> task_worktree_path(std::string_view task_id,
                                                 std::string_view repository_path) {
  const auto workspace = CORVANITE_TRY(workspace_dir(task_id));
  return task_worktree_folder(workspace, repository_path);
}

}  // namespace corvanite
