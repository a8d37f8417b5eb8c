#include "store/parent_loops.h"

#include <algorithm>
#include <vector>

namespace corvanite {
namespace {

// A task on a loop is the parent of the task before it on the loop and has a parent
// itself: the loops lie among these, and in a project there are few of them.
constexpr std::string_view kLoopCandidates =
    "SELECT id, parent_id FROM task_state WHERE parent_id IS NOT NULL "
    "AND id IN (SELECT parent_id FROM task_state WHERE parent_id IS NOT NULL)";

}  // namespace

Result<ParentLoops> find_parent_loops(Database& db) {
  std::unordered_map<std::string, std::string> parent_of;
  Statement statement = CORVANITE_TRY(db.prepare(kLoopCandidates));
  CORVANITE_TRY(statement.for_each_row([&](const Statement& row) -> Result<void> {
    parent_of.emplace(CORVANITE_TRY(row.column_text(0)), CORVANITE_TRY(row.column_text(1)));
    return {};
  }));

  // Each task has one parent, so a chain is followed up from each task not yet seen
  // until it leaves the candidates, meets a chain followed before, or comes back to
  // a task of its own walk: then that task and those after it on the walk are a loop.
  ParentLoops loops;
  enum class Seen { OnThisWalk, Done };
  std::unordered_map<std::string_view, Seen> seen;
  for (const auto& [start, ignored] : parent_of) {
    std::vector<std::string_view> walk;
    std::string_view at = start;
    while (true) {
      const auto parent = parent_of.find(std::string(at));
      if (parent == parent_of.end()) break;
      const auto [mark, first_time] = seen.try_emplace(at, Seen::OnThisWalk);
      if (!first_time) {
        if (mark->second == Seen::OnThisWalk) {
          for (auto on_loop = std::find(walk.begin(), walk.end(), at); on_loop != walk.end(); ++on_loop) {
            loops.cut.emplace(std::string(*on_loop), parent_of.at(std::string(*on_loop)));
          }
        }
        break;
      }
      walk.push_back(at);
      at = parent->second;
    }
    for (const std::string_view task : walk) seen[task] = Seen::Done;
  }
  return loops;
}

}  // namespace corvanite
