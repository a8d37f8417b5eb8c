#include "agent/launch_files.h"

#include <cerrno>
#include <sys/stat.h>

#include <system_error>

#include "store/data_dir.h"
#include "util/file_io.h"
#include "util/private_folder.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivateFolderMode = 0700;
constexpr unsigned kPrivateFileMode = 0600;

std::unexpected<Error> not_made(const fs::path& folder) {
  return std::unexpected(Error::io("cannot make the private folder " + sanitize_utf8(folder.string()) + ": " +
                                   std::system_category().message(errno)));
}

// The folder of every launch's files: this user's own, not a link, and private
// (tightened when it exists).
Result<fs::path> launch_files_root() {
  const fs::path root = CORVANITE_TRY(data_dir()) / "launch";
  CORVANITE_TRY(create_folders(root.parent_path()));
  if (::mkdir(root.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return not_made(root);
  CORVANITE_TRY(make_folder_private(root));
  return root;
}

}  // namespace

Result<std::shared_ptr<LaunchFiles>> LaunchFiles::create() {
  const fs::path folder = CORVANITE_TRY(launch_files_root()) / new_uuid();
  // Made here and now, never one that was already there.
  if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0) return not_made(folder);
  auto files = std::shared_ptr<LaunchFiles>(new LaunchFiles(folder));
  // The umask may have taken more than the others' bits.
  CORVANITE_TRY(make_folder_private(folder));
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
