#include "git/object_import.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "git/commit_id.h"
#include "git/git_runner.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// An object folder as git reads it from GIT_ALTERNATE_OBJECT_DIRECTORIES: quoted,
// so that a ":" in the path does not split it.
std::string quoted_alternate(const fs::path& folder) {
  std::string quoted = "\"";
  for (const char c : folder.string()) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// A folder made for this import alone inside the repository's objects, removed with
// whatever is in it when the import ends.
class Quarantine {
 public:
  static Result<Quarantine> make(const fs::path& objects) {
    std::string name = (objects / "incoming-corvanite-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) return std::unexpected(Error::io_errno(errno));
    Quarantine quarantine(name);
    std::error_code error;
    fs::create_directory(quarantine.folder_ / "pack", error);
    if (error) return std::unexpected(Error::io(error.message()));
    return quarantine;
  }
  Quarantine(Quarantine&& other) noexcept : folder_(std::exchange(other.folder_, {})) {}
  Quarantine(const Quarantine&) = delete;
  ~Quarantine() {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  const fs::path& folder() const { return folder_; }

 private:
  explicit Quarantine(fs::path folder) : folder_(std::move(folder)) {}
  fs::path folder_;
};

// The pack's files moved into the repository's own pack folder: the pack before its
// index, since git counts a pack as there once its index is.
Result<void> move_packs_in(const fs::path& from, const fs::path& into) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator entry(from, error), end; !error && entry != end; entry.increment(error)) {
    files.push_back(entry->path());
  }
  if (error) return std::unexpected(Error::io(error.message()));
  std::ranges::sort(files, [](const fs::path& left, const fs::path& right) {
    const auto rank = [](const fs::path& file) { return file.extension() == ".idx" ? 1 : 0; };
    return rank(left) < rank(right);
  });
  fs::create_directories(into, error);
  if (error) return std::unexpected(Error::io(error.message()));
  for (const fs::path& file : files) {
    fs::rename(file, into / file.filename(), error);
    if (error) return std::unexpected(Error::io(error.message()));
  }
  return {};
}

}  // namespace

Result<void> import_commit(const fs::path& repository, const fs::path& common, const fs::path& foreign_objects,
                           const std::string& commit) {
  if (!is_full_object_id(commit)) return std::unexpected(Error::git(sanitize_utf8(commit) + " is not a commit"));
  const fs::path objects = common / "objects";
  const std::vector<std::pair<std::string, std::string>> with_foreign = {
      {"GIT_ALTERNATE_OBJECT_DIRECTORIES", quoted_alternate(foreign_objects)}};
  // What the commit reaches that none of the repository's branches, tags and remote
  // branches does: all of it must be readable. Not --all, which takes every
  // worktree's HEAD as well: the HEAD of another task's worktree that is being added
  // names no object yet, and would fail this take. The id is whole hex digits, so
  // git cannot take it for an option.
  const auto missing =
      run_git(repository, {"rev-list", "--objects", commit, "--not", "--branches", "--tags", "--remotes"},
              {.trim_output = false, .environment = with_foreign});
  if (!missing) return std::unexpected(Error::git("the commit " + commit + " cannot be read: " + missing.error().message()));

  if (!missing->empty()) {
    const auto pack = run_git(repository, {"pack-objects", "--stdout", "-q"},
                              {.input = *missing, .environment = with_foreign, .binary_output = true});
    if (!pack) return std::unexpected(Error::git("the commit " + commit + " cannot be read: " + pack.error().message()));
    const Quarantine quarantine = CORVANITE_TRY(Quarantine::make(objects));
    // The pack is taken apart where only it lies, the repository's objects beside it
    // for the links it does not carry.
    const std::vector<std::pair<std::string, std::string>> in_quarantine = {
        {"GIT_OBJECT_DIRECTORY", quarantine.folder().string()},
        {"GIT_ALTERNATE_OBJECT_DIRECTORIES", quoted_alternate(objects)}};
    if (auto checked = run_git(repository, {"index-pack", "--strict", "--stdin"},
                               {.input = *pack, .environment = in_quarantine});
        !checked) {
      return std::unexpected(Error::git("the commit " + commit + " was refused: " + checked.error().message()));
    }
    const auto packed_kind = run_git(repository, {"cat-file", "-t", commit}, {.environment = in_quarantine});
    if (!packed_kind || *packed_kind != "commit") return std::unexpected(Error::git(commit + " is not a commit"));
    CORVANITE_TRY(move_packs_in(quarantine.folder() / "pack", objects / "pack"));
  }
  // Already there, or brought in: the repository alone must hold it now.
  const auto kind = run_git(repository, {"cat-file", "-t", commit});
  if (!kind || *kind != "commit") return std::unexpected(Error::git(commit + " is not a commit"));
  return {};
}

}  // namespace corvanite
