// The golden Task: every field set, nested records of every kind, escapes and
// non-ASCII text. Its compact and pretty texts live in tests/model/golden/.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "model/task.h"

namespace corvanite::testing {

// Builds a task with fixed values and loads the stored texts it can be compared with. golden_task
// takes no input, so each call gives an equal task, and read_golden returns a stored file byte for
// byte. A changed value here needs the same change in the stored texts.
inline Task golden_task() {
  Task task;
  task.id = "3f2a9c1e-5b7d-4c1a-9e2f-0a1b2c3d4e5f";
  task.number = 42;
  task.title = "Fix the \"login\" page — naïve path";
  // The escape byte 1b is a control character, which JSON strings must carry in escaped form, as
  // they must tab and newline.
  task.description = "Steps:\n\t1. open /login\n\t2. see \x1b[31mred\x1b[0m";
  task.state = TaskState::NeedsAttention;
  task.priority = Priority::High;
  task.assignee = "sam";
  task.initiative = std::nullopt;
  task.model = "opus";
  task.parent_id = "0d9e8f7a-0000-4000-8000-000000000001";
  task.labels = {"bug", "ui"};
  task.code_refs = {{"app", "src/login.ts", "handleSubmit", "abc123", 88},
                    {"repo", "README.md", std::nullopt, std::nullopt, std::nullopt}};
  task.comments = {{"c1", "Why does it fail?", Actor::user(), 1700000000000, CommentKind::Question},
                   {"c2", "Because of the redirect.", Actor::agent("3f2a9c1e"), 1700000001000, CommentKind::Answer},
                   {"c3", "", Actor::system(), 1700000002000, std::nullopt}};
  task.session = SessionInfo{"s-1", "/data/workspaces/3f2a9c1e/app", false, false};
  task.planning = PlanningInfo{"p-1"};
  task.attention_reason = "The agent session ended without producing any changes in the worktree.";
  task.merge_commits = {{"app", "9f8e7d6c5b4a", "9f8e7d6", true}};
  task.pull_requests = {{"app", "https://github.example/org/app/pull/7", 7}};
  // The second commit covers an empty file list and a negative time.
  task.commits = {{"app", "1234567890abcdef", "1234567", "Fix redirect", "Sam", {"src/login.ts", "src/a b.ts"},
                   1700000003000},
                  {"app", "fedcba0987654321", "fedcba0", "Add test", "Sam", {}, -1}};
  task.tool_call_stats = {3, 2, 1};
  task.child_count = 2;
  task.number_pending = true;
  task.created_at = 1699999999000;
  task.updated_at = 1700000004000;
  return task;
}

inline std::string read_golden(const std::string& name) {
  // Binary mode keeps line endings as stored, so texts can be compared byte by byte.
  std::ifstream file(std::string(CORVANITE_SOURCE_DIR) + "/tests/model/golden/" + name, std::ios::binary);
  std::stringstream text;
  // A file that can't be opened adds nothing, and the result is an empty string.
  text << file.rdbuf();
  return text.str();
}

}  // namespace corvanite::testing
