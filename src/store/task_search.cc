#include "store/task_search.h"

#include <string>

namespace corvanite {

Result<std::vector<TaskTextMatch>> search_task_texts(ProjectStore& store, std::string_view query) {
  std::vector<TaskTextMatch> matches;
  if (query.empty()) return matches;
  Statement statement = CORVANITE_TRY(store.database().prepare("SELECT id, data FROM task_state"));
  CORVANITE_TRY(statement.for_each_row([&](const Statement& row) -> Result<void> {
    auto texts = read_task_texts(CORVANITE_TRY(row.column_text_view(1)));
    if (!texts) return std::unexpected(Error::serialization(texts.error().display()));
    find_task_text_matches(CORVANITE_TRY(row.column_text_view(0)), *texts, query, matches);
    return {};
  }));
  return matches;
}

}  // namespace corvanite
