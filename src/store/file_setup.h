// The set-up of a database file (schema, column steps, migration), run by the first
// open of the file in this process; later opens skip it and only set their connection
// options. A set-up is trusted while the path names the same file (file_identity.h)
// and the file's schema cookie is the one the set-up left, so that a file made again
// at the path, or whose schema another program changed, is set up again.
//
// Safe from any thread. Two kinds of lock, never nested: the lock of the table of
// files, held for one lookup; and each file's own set-up lock, held by the open that
// sets that file up. Nor is either taken under another lock: an open holds none (the
// store phases open before they take theirs, the connection pools after a lookup),
// and a set-up takes none of its own. When several connections set up a new file at
// once, SQLite can see a possible deadlock between their locks and answer "database
// is locked" without calling the busy handler; the set-ups of one file take turns
// instead, while opens of other files go on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "store/file_identity.h"
#include "store/sqlite.h"
#include "util/error.h"

namespace corvanite {

namespace file_setup_detail {
struct FileRecord;
}

class FileSetup {
 public:
  // Looks `file` up, just opened as `db`. When it needs setting up, its set-up lock
  // is taken (after any other open's set-up of it) and held until finish() or until
  // the FileSetup goes.
  static Result<FileSetup> begin(Database& db, const std::filesystem::path& file);

  FileSetup(FileSetup&&) noexcept;
  FileSetup& operator=(FileSetup&&) noexcept;
  ~FileSetup();

  bool needed() const { return setting_up_.owns_lock(); }
  // Records the file as set up as it is now and releases its lock. An open that does
  // not call it (a step failed or is left to try again) leaves the set-up to the
  // next open.
  void finish(Database& db);

 private:
  FileSetup(std::shared_ptr<file_setup_detail::FileRecord> record, std::unique_lock<std::mutex> setting_up,
            std::optional<FileIdentity> identity);

  std::shared_ptr<file_setup_detail::FileRecord> record_;
  std::unique_lock<std::mutex> setting_up_;
  std::optional<FileIdentity> identity_;  // none: the file could not be identified, nothing is recorded
};

// Runs each "ALTER TABLE ... ADD COLUMN" step; a step fails harmlessly when its
// column is there already. True when every column is there now, false when a step
// failed for another reason (and should be tried again by a later open).
bool add_missing_columns(Database& db, std::span<const std::string_view> steps);

// How many set-ups have begun in this process, for tests.
std::int64_t file_setups_begun();

}  // namespace corvanite
