#include "store/private_data_dir.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "store/data_dir.h"
#include "util/file_io.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

constexpr fs::perms kFolderMode = fs::perms::owner_all;
constexpr fs::perms kFileMode = fs::perms::owner_read | fs::perms::owner_write;

constexpr fs::perms kOthersModes = fs::perms::group_all | fs::perms::others_all;

// Sets the mode of a folder or plain file that others may use; a link or anything
// else is left alone, and so is what is already private (most of it, after the first
// start), so that a start costs one look per entry.
Result<void> make_private(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error) return std::unexpected(Error::io(error));
  if ((status.permissions() & kOthersModes) == fs::perms::none) return {};
  if (fs::is_directory(status) || fs::is_regular_file(status)) {
    fs::permissions(path, fs::is_directory(status) ? kFolderMode : kFileMode, fs::perm_options::replace, error);
    if (error) return std::unexpected(Error::io(error));
  }
  return {};
}

// The folder and what lies in it; the folders in it are gone through in turn only
// when `all_the_way`.
Result<void> make_tree_private(const fs::path& folder, bool all_the_way) {
  CORVANITE_TRY(make_private(folder));
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (all_the_way && fs::is_directory(entry.symlink_status(error))) {
      CORVANITE_TRY(make_tree_private(entry.path(), true));
    } else {
      CORVANITE_TRY(make_private(entry.path()));
    }
  }
  if (error) return std::unexpected(Error::io(error));
  return {};
}

}  // namespace

Result<void> make_data_dir_private() {
  const fs::path configured = CORVANITE_TRY(data_dir());
  CORVANITE_TRY(create_folders(configured));
  // The configured path may be a link to the folder (on another disk, say): the
  // folder it leads to is the one that holds the data.
  std::error_code resolving;
  const fs::path folder = fs::canonical(configured, resolving);
  if (resolving) return std::unexpected(Error::io(resolving));
  CORVANITE_TRY(make_tree_private(folder, false));
  // Everything in these is the program's own; below workspaces/<task id>/ are git's checkouts.
  constexpr std::pair<const char*, bool> kOwnFolders[] = {{"projects", true}, {"sandbox", true}, {"workspaces", false}};
  for (const auto& [name, all_the_way] : kOwnFolders) {
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(folder / name, error))) {
      CORVANITE_TRY(make_tree_private(folder / name, all_the_way));
    }
  }
  return {};
}

}  // namespace corvanite
