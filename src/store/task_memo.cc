#include "store/task_memo.h"

#include <algorithm>
#include <utility>

namespace corvanite {

Result<std::optional<std::int64_t>> read_last_seq(Database& db, std::string_view task_id) {
  Statement statement = CORVANITE_TRY(db.prepare("SELECT MAX(seq) FROM events WHERE task_id = ?1"));
  CORVANITE_TRY(statement.bind_all(task_id));
  CORVANITE_TRY(statement.step());
  return statement.column_optional_int64(0);
}

void TaskMemo::start_afresh(std::int64_t log_rowid) {
  tasks_.clear();
  folded_last_.clear();
  rowid_ = log_rowid;
}

Result<void> TaskMemo::catch_up(Database& db, std::int64_t log_rowid) {
  if (log_rowid == rowid_) return {};
  // Never looked, rows gone (the log only grows, so it was made anew), or more added
  // than reading them is worth.
  if (rowid_ < 0 || log_rowid < rowid_ || log_rowid - rowid_ > kMemoCatchUpRows) {
    start_afresh(log_rowid);
    return {};
  }
  Statement added = CORVANITE_TRY(db.prepare("SELECT task_id, seq FROM events WHERE rowid > ?1"));
  CORVANITE_TRY(added.bind_all(rowid_));
  CORVANITE_TRY(added.for_each_row([&](const Statement& row) -> Result<void> {
    const auto known = tasks_.find(std::string(CORVANITE_TRY(row.column_text_view(0))));
    if (known == tasks_.end()) return {};
    known->second.last_seq = std::max(known->second.last_seq, CORVANITE_TRY(row.column_int64(1)));
    known->second.folded.reset();  // the row may sort anywhere in the task's log
    return {};
  }));
  rowid_ = log_rowid;
  return {};
}

Result<std::optional<std::int64_t>> TaskMemo::last_seq(Database& db, std::string_view task_id) {
  if (const auto known = tasks_.find(std::string(task_id)); known != tasks_.end()) return known->second.last_seq;
  return read_last_seq(db, task_id);
}

std::optional<StoredTask> TaskMemo::take_folded(std::string_view task_id) {
  const auto known = tasks_.find(std::string(task_id));
  if (known == tasks_.end()) return std::nullopt;
  return std::exchange(known->second.folded, std::nullopt);
}

void TaskMemo::remember(const std::string& task_id, std::int64_t seq, std::int64_t rowid,
                        std::optional<StoredTask> folded) {
  // Only an append that directly follows the memo's last look is taken in; anything
  // else is read at the next look.
  if (rowid != rowid_ + 1) return;
  if (tasks_.size() >= kMemoTasks) start_afresh(rowid_);
  rowid_ = rowid;
  const bool has_folded = folded.has_value();
  tasks_[task_id] = Known{seq, std::move(folded)};
  std::erase(folded_last_, task_id);
  if (!has_folded) return;
  folded_last_.push_back(task_id);
  if (folded_last_.size() <= kMemoFoldedTasks) return;
  if (const auto oldest = tasks_.find(folded_last_.front()); oldest != tasks_.end()) oldest->second.folded.reset();
  folded_last_.erase(folded_last_.begin());
}

}  // namespace corvanite
