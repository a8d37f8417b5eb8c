#include "git/object_import.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "git/commit_id.h"
#include "git/git_runner.h"
#include "util/clock.h"
#include "util/utf8.h"
#include "util/warning_line.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// What the name of every folder an import makes for itself begins with.
constexpr std::string_view kQuarantinePrefix = "incoming-corvanite-";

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
    std::string name = (objects / (std::string(kQuarantinePrefix) + "XXXXXX")).string();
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

// The loose objects git wrote in the quarantine, moved to the same places in the
// repository's objects. One of the 256 folders that is missing there is made as the
// objects folder is, and made again where git's upkeep removes it, empty, meanwhile.
Result<void> move_loose_objects_in(const fs::path& from, const fs::path& into) {
  std::error_code error;
  for (fs::directory_iterator folder(from, error), end; !error && folder != end; folder.increment(error)) {
    if (folder->path().filename() == "pack") continue;
    const fs::path target = into / folder->path().filename();
    for (fs::directory_iterator object(folder->path(), error); !error && object != end; object.increment(error)) {
      for (int attempt = 0; attempt < 2; ++attempt) {
        fs::create_directory(target, into, error);
        if (!error) fs::rename(object->path(), target / object->path().filename(), error);
        if (error != std::errc::no_such_file_or_directory) break;
      }
      if (error) return std::unexpected(Error::io(error.message()));
    }
  }
  if (error) return std::unexpected(Error::io(error.message()));
  return {};
}

// The packs of the folder that a repack may roll up: those git neither keeps (".keep")
// nor fetched from a promisor remote (".promisor").
std::size_t packs_to_roll_up(const fs::path& pack_folder) {
  std::size_t count = 0;
  std::error_code error;
  for (fs::directory_iterator entry(pack_folder, error), end; !error && entry != end; entry.increment(error)) {
    const fs::path& index = entry->path();
    if (index.extension() != ".idx") continue;
    std::error_code missing;
    const bool set_aside = fs::exists(fs::path(index).replace_extension(".keep"), missing) ||
                           fs::exists(fs::path(index).replace_extension(".promisor"), missing);
    if (!set_aside) ++count;
  }
  return count;
}

// Whether the repository holds more than kLooseObjectLimit loose objects, told as git's
// own upkeep tells it: from one of the 256 folders they are spread over.
bool holds_many_loose_objects(const fs::path& objects) {
  std::size_t count = 0;
  std::error_code error;
  for (fs::directory_iterator entry(objects / "17", error), end; !error && entry != end; entry.increment(error)) ++count;
  return count > kLooseObjectLimit / 256;
}

// One repack of a repository at a time in the process: two would roll up the same
// packs. Nothing else is taken while one is held.
std::mutex& repack_lock(const fs::path& objects) {
  static std::mutex table_lock;
  static std::map<std::string, std::mutex> locks;  // as many as the repositories seen; each stays
  const std::lock_guard lock(table_lock);
  return locks[objects.string()];
}

// Each pack makes every later lookup of an object the repository lacks a little
// slower (the agent's own objects are all such), and git's upkeep runs only after the
// program's next merge or rebase, so past kTakenPackLimit packs or kLooseObjectLimit
// loose objects they are rolled up into a geometric progression (each pack at least
// twice the objects of the next smaller one): the loose objects and the small recent
// packs merge, the user's large ones stay as they are unless the small ones have
// grown as large. Nothing is dropped: a roll-up packs every object of the packs it
// replaces. git runs in the repository, never with the foreign folder as an
// alternate. Upkeep only: the commit is in either way, so a failure is a warning, and
// the next import tries again.
void roll_up_when_many(const fs::path& repository, const fs::path& objects) {
  const std::lock_guard lock(repack_lock(objects));
  if (packs_to_roll_up(objects / "pack") <= kTakenPackLimit && !holds_many_loose_objects(objects)) return;
  // -l: objects the repository borrows stay where they are; -n: nothing written to
  // objects/info for dumb transports.
  if (auto rolled = run_git(repository, {"repack", "-d", "-l", "-n", "-q", "--geometric=2"}); !rolled) {
    write_warning_line("the packs of " + sanitize_utf8(repository.string()) + " stay as they are: " +
                       rolled.error().message());
  }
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

  if (missing->empty()) {
    // Already there: the repository alone must hold it, as a commit.
    const auto kind = run_git(repository, {"cat-file", "-t", commit});
    if (!kind || *kind != "commit") return std::unexpected(Error::git(commit + " is not a commit"));
    return {};
  }

  const auto pack = run_git(repository, {"pack-objects", "--stdout", "-q"},
                            {.input = *missing, .environment = with_foreign, .binary_output = true});
  if (!pack) return std::unexpected(Error::git("the commit " + commit + " cannot be read: " + pack.error().message()));
  const Quarantine quarantine = CORVANITE_TRY(Quarantine::make(objects));
  // The pack is taken apart where only it lies, the repository's objects beside it
  // for the links it does not carry: with each object's id worked out from its
  // content and each link present, into a pack with its index, or, below the limit,
  // into loose objects, as git's fetch does: a pack each would pile packs up, and a
  // pack is written with two syncs to disk where loose objects take none.
  const std::vector<std::pair<std::string, std::string>> in_quarantine = {
      {"GIT_OBJECT_DIRECTORY", quarantine.folder().string()},
      {"GIT_ALTERNATE_OBJECT_DIRECTORIES", quoted_alternate(objects)}};
  const bool loose = static_cast<std::size_t>(std::ranges::count(*missing, '\n')) < kUnpackLimit;
  const std::vector<std::string> take_apart = loose
                                                  ? std::vector<std::string>{"unpack-objects", "--strict", "-q"}
                                                  : std::vector<std::string>{"index-pack", "--strict", "--stdin"};
  if (auto checked = run_git(repository, take_apart, {.input = *pack, .environment = in_quarantine}); !checked) {
    return std::unexpected(Error::git("the commit " + commit + " was refused: " + checked.error().message()));
  }
  // Seen from the quarantine, which has the repository's objects behind it, before
  // anything is moved in.
  const auto kind = run_git(repository, {"cat-file", "-t", commit}, {.environment = in_quarantine});
  if (!kind || *kind != "commit") return std::unexpected(Error::git(commit + " is not a commit"));
  CORVANITE_TRY(loose ? move_loose_objects_in(quarantine.folder(), objects)
                      : move_packs_in(quarantine.folder() / "pack", objects / "pack"));
  roll_up_when_many(repository, objects);
  return {};
}

void sweep_left_quarantines(const fs::path& objects) {
  std::error_code error;
  for (fs::directory_iterator entry(objects, error), end; !error && entry != end; entry.increment(error)) {
    std::error_code ignored;
    if (entry->path().filename().string().starts_with(kQuarantinePrefix) &&
        entry->symlink_status(ignored).type() == fs::file_type::directory && changed_before_this_process(entry->path())) {
      fs::remove_all(entry->path(), ignored);
    }
  }
}

}  // namespace corvanite
