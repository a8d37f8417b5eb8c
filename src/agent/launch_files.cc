#include "agent/launch_files.h"

#include <cerrno>
#include <sys/stat.h>

#include <system_error>

#include "store/data_dir.h"
#include "util/file_io.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivateFolderMode = 0700;
constexpr unsigned kPrivateFileMode = 0600;

// The folder of every launch's files, made private (and tightened when it exists).
Result<fs::path> launch_files_root() {
  const fs::path root = CORVANITE_TRY(data_dir()) / "launch";
  CORVANITE_TRY(create_folders(root.parent_path()));
  if (::mkdir(root.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return std::unexpected(Error::io_errno(errno));
  if (::chmod(root.c_str(), kPrivateFolderMode) != 0) return std::unexpected(Error::io_errno(errno));
  return root;
}

}  // namespace

Result<std::shared_ptr<LaunchFiles>> LaunchFiles::create() {
  const fs::path folder = CORVANITE_TRY(launch_files_root()) / new_uuid();
  // Made here and now, never one that was already there.
  if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0) return std::unexpected(Error::io_errno(errno));
  auto files = std::shared_ptr<LaunchFiles>(new LaunchFiles(folder));
  // The umask may have taken more than the others' bits.
  if (::chmod(folder.c_str(), kPrivateFolderMode) != 0) return std::unexpected(Error::io_errno(errno));
  return files;
}

LaunchFiles::~LaunchFiles() {
  if (kept_) return;
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

Result<fs::path> LaunchFiles::write(std::string_view name, std::string_view text) const {
  const fs::path path = folder_ / fs::path(std::string(name));
  CORVANITE_TRY(write_file_atomically(path, text, kPrivateFileMode));
  return path;
}

}  // namespace corvanite
