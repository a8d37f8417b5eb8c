#include "store/file_setup.h"

#include <atomic>
#include <unordered_map>
#include <utility>

namespace corvanite {
namespace file_setup_detail {

struct FileRecord {
  std::mutex setting_up;  // held by the open that sets the file up; guards the fields below
  bool set_up = false;
  std::int64_t born_ns = 0;        // the birth time of the file that was set up
  std::int64_t schema_cookie = 0;  // PRAGMA schema_version as the set-up left it
};

}  // namespace file_setup_detail

namespace {

using file_setup_detail::FileRecord;

struct DeviceInode {
  std::uint64_t device;
  std::uint64_t inode;
  bool operator==(const DeviceInode&) const = default;
};

struct DeviceInodeHash {
  std::size_t operator()(const DeviceInode& key) const {
    return std::hash<std::uint64_t>{}(key.inode) ^ (std::hash<std::uint64_t>{}(key.device) << 1);
  }
};

struct FileTable {
  std::mutex mutex;  // guards records; held for one lookup
  std::unordered_map<DeviceInode, std::shared_ptr<FileRecord>, DeviceInodeHash> records;
  // Files that cannot be identified share one record that is never set up: their
  // set-ups take turns, as all set-ups once did.
  const std::shared_ptr<FileRecord> unidentified = std::make_shared<FileRecord>();
};

// Never destroyed: threads that outlive main (sync engines) may still open a store.
FileTable& file_table() {
  static FileTable* table = new FileTable;
  return *table;
}

std::atomic<std::int64_t> setups_begun{0};

std::shared_ptr<FileRecord> record_of(const std::optional<FileIdentity>& identity) {
  FileTable& table = file_table();
  if (!identity) return table.unidentified;
  const std::lock_guard hold(table.mutex);
  std::shared_ptr<FileRecord>& record = table.records[{identity->device, identity->inode}];
  if (!record) record = std::make_shared<FileRecord>();
  return record;
}

Result<std::int64_t> schema_cookie(Database& db) {
  Statement statement = CORVANITE_TRY(db.prepare("PRAGMA schema_version"));
  CORVANITE_TRY(statement.step());
  return CORVANITE_TRY(statement.column_int64(0));
}

}  // namespace

FileSetup::FileSetup(std::shared_ptr<FileRecord> record, std::unique_lock<std::mutex> setting_up,
                     std::optional<FileIdentity> identity)
    : record_(std::move(record)), setting_up_(std::move(setting_up)), identity_(identity) {}
FileSetup::FileSetup(FileSetup&&) noexcept = default;
FileSetup& FileSetup::operator=(FileSetup&&) noexcept = default;
FileSetup::~FileSetup() = default;

Result<FileSetup> FileSetup::begin(Database& db, const std::filesystem::path& file) {
  const std::optional<FileIdentity> identity = identify_file(file);
  std::shared_ptr<FileRecord> record = record_of(identity);
  std::unique_lock setting_up(record->setting_up);
  if (identity && record->set_up && record->born_ns == identity->born_ns &&
      CORVANITE_TRY(schema_cookie(db)) == record->schema_cookie) {
    setting_up.unlock();
    return FileSetup(std::move(record), std::move(setting_up), identity);
  }
  record->set_up = false;
  setups_begun.fetch_add(1, std::memory_order_relaxed);
  return FileSetup(std::move(record), std::move(setting_up), identity);
}

void FileSetup::finish(Database& db) {
  if (!needed()) return;
  if (identity_) {
    if (auto cookie = schema_cookie(db)) {
      record_->set_up = true;
      record_->born_ns = identity_->born_ns;
      record_->schema_cookie = *cookie;
    }
  }
  setting_up_.unlock();
}

bool add_missing_columns(Database& db, std::span<const std::string_view> steps) {
  bool all_there = true;
  for (std::string_view step : steps) {
    auto added = db.exec(step);
    if (!added && !added.error().detail().starts_with("duplicate column name")) all_there = false;
  }
  return all_there;
}

std::int64_t file_setups_begun() { return setups_begun.load(std::memory_order_relaxed); }

}  // namespace corvanite
