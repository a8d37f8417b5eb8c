/*
 * Reads and changes the labels table of one project's store, each call running a single SQL
 * statement on the store's database. Failures come back as errors, while a name that matches
 * nothing is an ordinary empty result.
 */
#include "store/project_labels.h"

#include <string>

#include "model/content_bounds.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

// Reads by position, so each SELECT that feeds it must list id, name, color in that order.
Result<Label> read_label_row(const Statement& row) {
  return Label{CORVANITE_TRY(row.column_text(0)), CORVANITE_TRY(row.column_text(1)),
               CORVANITE_TRY(row.column_text(2))};
}

}  // namespace

Result<std::vector<Label>> load_labels(ProjectStore& store) {
  Statement statement =
      CORVANITE_TRY(store.database().prepare("SELECT id, name, color FROM labels ORDER BY name COLLATE NOCASE"));
  std::vector<Label> labels;
  CORVANITE_TRY(statement.for_each_row([&](const Statement& row) -> Result<void> {
    labels.push_back(CORVANITE_TRY(read_label_row(row)));
    return {};
  }));
  return labels;
}

Result<Label> insert_label(ProjectStore& store, std::string_view name, std::string_view color,
                           std::int64_t created_at) {
  CORVANITE_TRY(check_bound(kLabelBound, name));
  Label label{new_uuid(), std::string(name), std::string(color)};
  CORVANITE_TRY(store.database().execute("INSERT INTO labels (id, name, color, created_at) VALUES (?1, ?2, ?3, ?4)",
                                         label.id, label.name, label.color, created_at));
  return label;
}

Result<std::optional<Label>> find_label_by_name(ProjectStore& store, std::string_view name) {
  // SQLite's built-in LOWER folds ASCII letters only: "BUG" finds "bug", but "É" does not find
  // "é". If several labels match, the first row stepped to is returned.
  Statement statement =
      CORVANITE_TRY(store.database().prepare("SELECT id, name, color FROM labels WHERE LOWER(name) = LOWER(?1)"));
  CORVANITE_TRY(statement.bind_all(name));
  if (!CORVANITE_TRY(statement.step())) return std::optional<Label>();
  return CORVANITE_TRY(read_label_row(statement));
}

Result<void> delete_label(ProjectStore& store, std::string_view label_id) {
  const std::int64_t deleted = CORVANITE_TRY(store.database().execute("DELETE FROM labels WHERE id = ?1", label_id));
  // An unknown id deletes no row and is not an SQL error, so the count is what reveals it.
  if (deleted == 0) return std::unexpected(Error::label_not_found(std::string(label_id)));
  return {};
}

}  // namespace corvanite
