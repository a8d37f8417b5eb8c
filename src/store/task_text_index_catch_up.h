// The background catch-up of the search index (task_text_index.h): the events a pull
// imported, an older version of the program wrote, or a file made before the index
// holds, are indexed after they are stored, on one thread of the process, in short
// transactions of their own (each ends early when another write of the process waits
// for the file), so that neither the pull's transactions nor the user's edits carry
// the indexing. Until it is done the search looks at the page's candidates instead.
// Each step moves the index's note in the transaction that indexes up to it: a step
// killed or failed (a full disk) leaves the index whole as far as its note, and the
// next run, after a restart too (the store's open asks for one), goes on from there.
// Files are named by their path; a file gone in the meantime is passed over.
// Safe from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "store/sqlite.h"
#include "util/error.h"

namespace corvanite {

// Asks for the file of `db` to be caught up on soon (at once, unless it is held).
void catch_up_task_text_index_later(Database& db);
void catch_up_task_text_index_later(const std::string& file);

// While one is held for a file, its catch-up starts no step there: a pull's import,
// which would otherwise share the file's write turns with it, holds one. The last to
// go asks for the catch-up.
class TaskTextIndexCatchUpHold {
 public:
  explicit TaskTextIndexCatchUpHold(Database& db);
  ~TaskTextIndexCatchUpHold();
  TaskTextIndexCatchUpHold(const TaskTextIndexCatchUpHold&) = delete;
  TaskTextIndexCatchUpHold& operator=(const TaskTextIndexCatchUpHold&) = delete;

 private:
  std::string file_;
};

// The catch-up of one connection's file, step by step on the caller's thread, until
// the index is whole (true) or `stop` says so between events (false).
Result<bool> catch_up_task_text_index_in_steps(Database& db, const std::function<bool()>& stop);

// Waits until no catch-up is running or asked for (but those held, and those that
// wait to be tried again after a failure), at most `most`; whether it came to that.
// For the tests and the benchmarks.
bool wait_for_task_text_index_catch_ups(std::chrono::milliseconds most);

// The file's path as its connection names it.
std::string database_file(Database& db);

}  // namespace corvanite
