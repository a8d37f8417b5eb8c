#include "store/sequence_memo.h"

#include <algorithm>

namespace corvanite {

Result<std::optional<std::int64_t>> read_last_seq(Database& db, std::string_view task_id) {
  Statement statement = CORVANITE_TRY(db.prepare("SELECT MAX(seq) FROM events WHERE task_id = ?1"));
  CORVANITE_TRY(statement.bind_all(task_id));
  CORVANITE_TRY(statement.step());
  return statement.column_optional_int64(0);
}

Result<void> SequenceMemo::catch_up(Database& db, std::int64_t log_rowid) {
  if (rowid_ < 0 || log_rowid < rowid_ || log_rowid - rowid_ > kMemoCatchUpRows) {
    // Never looked, rows gone (the log only grows, so it was made anew), or more added
    // than reading them is worth: start afresh.
    last_seqs_.clear();
    rowid_ = log_rowid;
    return {};
  }
  Statement added = CORVANITE_TRY(db.prepare("SELECT task_id, seq FROM events WHERE rowid > ?1"));
  CORVANITE_TRY(added.bind_all(rowid_));
  CORVANITE_TRY(added.for_each_row([&](const Statement& row) -> Result<void> {
    const auto known = last_seqs_.find(std::string(CORVANITE_TRY(row.column_text_view(0))));
    if (known != last_seqs_.end()) known->second = std::max(known->second, CORVANITE_TRY(row.column_int64(1)));
    return {};
  }));
  rowid_ = log_rowid;
  return {};
}

Result<std::optional<std::int64_t>> SequenceMemo::last_seq(Database& db, std::string_view task_id,
                                                           std::int64_t log_rowid) {
  if (log_rowid != rowid_) CORVANITE_TRY(catch_up(db, log_rowid));
  const std::string id(task_id);
  if (const auto known = last_seqs_.find(id); known != last_seqs_.end()) return known->second;
  const std::optional<std::int64_t> seq = CORVANITE_TRY(read_last_seq(db, task_id));
  if (seq) last_seqs_.emplace(id, *seq);
  return seq;
}

void SequenceMemo::remember(const std::string& task_id, std::int64_t seq, std::int64_t rowid) {
  // Only an append that follows the memo's last look may be taken in whole; anything
  // else is read again at the next look.
  if (rowid != rowid_ + 1) return;
  last_seqs_[task_id] = seq;
  rowid_ = rowid;
}

}  // namespace corvanite
