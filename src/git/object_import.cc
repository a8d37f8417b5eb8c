#include "git/object_import.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "git/commit_id.h"
#include "git/git_runner.h"
#include "git/known_objects.h"
#include "git/loose_objects.h"
#include "git/new_object_walk.h"
#include "git/pack_stream.h"
#include "store/data_dir.h"
#include "util/clock.h"
#include "util/file_io.h"
#include "util/folder_entries.h"
#include "util/text.h"
#include "util/untrusted_file.h"
#include "util/utf8.h"
#include "util/warning_line.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// Up to this many loose objects of a foreign folder are held without asking the
// repository which of them it lacks: the git that answers costs as much as linking a
// few hundred, and each object it finds missing as much as linking three (it looks
// its packs over anew for each), one it has a tenth of that.
constexpr std::size_t kHeldWithoutAskingLimit = 256;
// Past it, the repository is asked first about this many of them, spread over all;
// where more than a third of those are lacking, asking about all would cost more
// than it saves, and all are held.
constexpr std::size_t kLackingSampleSize = 64;

// What the name of every folder an import makes for itself begins with.
constexpr std::string_view kImportFolderPrefix = "incoming-corvanite-";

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

// A new folder in `parent` for the user alone, named so that a sweep knows it.
Result<fs::path> make_import_folder(const fs::path& parent) {
  std::string name = (parent / (std::string(kImportFolderPrefix) + "XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr) return std::unexpected(Error::io_errno(errno));
  return fs::path(name);
}

// A folder an import makes for itself, removed with whatever is in it when it goes.
class ImportFolder {
 public:
  static Result<ImportFolder> make(const fs::path& parent) { return ImportFolder(CORVANITE_TRY(make_import_folder(parent))); }
  ImportFolder(ImportFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ImportFolder(const ImportFolder&) = delete;
  ~ImportFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit ImportFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// A quarantine: a folder made for this import alone inside the repository's objects,
// with a pack folder for index-pack to write in.
Result<ImportFolder> make_quarantine(const fs::path& objects) {
  ImportFolder quarantine = CORVANITE_TRY(ImportFolder::make(objects));
  std::error_code error;
  fs::create_directory(quarantine.path() / "pack", error);
  if (error) return std::unexpected(Error::io(error.message()));
  return quarantine;
}

// Makes the folder `name` in the open folder `parent` (of the program's own), for the
// user alone, unless it is there, and opens it; -1 with errno set where it cannot.
int make_folder_at(int parent, const char* name) {
  return ::mkdirat(parent, name, 0700) == 0 || errno == EEXIST ? open_folder_at(parent, name) : -1;
}

// The loose objects of a foreign object folder in one of the folders named by the
// first two digits of their ids.
struct LooseFolder {
  std::string name;                // the two digits
  std::vector<std::string> files;  // the rest of each id
};

bool is_loose_folder_name(std::string_view name) {
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  return name.size() == 2 && hex(name[0]) && hex(name[1]);
}

// A folder of the foreign object folder, opened anew, and its counterpart made among
// the held ones.
struct HeldFolder {
  std::string name;
  UniqueFd from;
  UniqueFd into;
};

// The held folders that imports have done with, emptied of their files, each kept
// for the next import that holds objects in the same place; as many as imports ran
// at once.
class IdleHeldFolders {
 public:
  static std::optional<fs::path> take(const fs::path& place) {
    const std::lock_guard lock(lock_);
    // Those of another place (a data folder in use before) are forgotten.
    std::erase_if(idle_, [&](const fs::path& folder) { return folder.parent_path() != place; });
    if (idle_.empty()) return std::nullopt;
    fs::path folder = std::move(idle_.back());
    idle_.pop_back();
    return folder;
  }
  static void give_back(fs::path folder) {
    const std::lock_guard lock(lock_);
    idle_.push_back(std::move(folder));
  }

 private:
  static inline std::mutex lock_;
  static inline std::vector<fs::path> idle_;
};

// The look over a foreign object folder, and the holding of what git reads of it:
// the loose objects (past kHeldWithoutAskingLimit, where most are in the repository,
// those it lacks: those it has, git finds there, and an agent's folder keeps
// thousands after they were taken) and every pack. Each file held is noted in `held`, by its path in the folder.
class HoldingWalk {
 public:
  HoldingWalk(const fs::path& repository, const std::function<Error(const fs::path&)>& not_plain,
              std::vector<std::string>& held)
      : repository_(repository), not_plain_(not_plain), held_(held) {}

  // Looks over the open folder `objects` at `path`, then holds in the open folder
  // `into`.
  Result<void> hold(int objects, const fs::path& path, int into) {
    CORVANITE_TRY(look_over(objects, path, nullptr, true));
    const std::optional<std::vector<std::string>> lacking = CORVANITE_TRY(lacking_objects());
    // The loose objects before the packs: git's upkeep writes a pack before it
    // removes the loose objects it packed, so each object is held from one or the other.
    for (const LooseFolder& loose : loose_) {
      std::optional<HeldFolder> folder;
      for (const std::string& file : loose.files) {
        if (lacking && !std::ranges::binary_search(*lacking, loose.name + file)) continue;
        if (!folder) folder.emplace(CORVANITE_TRY(hold_folder(objects, loose.name, path, into)));
        if (folder->from.fd < 0) break;  // gone meanwhile: for git, missing
        CORVANITE_TRY(hold_file(*folder, file, path / loose.name));
      }
    }
    // The packs as they are now, each file of them there.
    const HeldFolder packs = CORVANITE_TRY(hold_folder(objects, "pack", path, into));
    if (packs.from.fd < 0) return {};
    for (const FolderEntry& entry : CORVANITE_TRY(list_folder_entries(packs.from.fd))) {
      if (entry.name.ends_with(".idx") || entry.name.ends_with(".pack")) {
        CORVANITE_TRY(hold_file(packs, entry.name, path / "pack"));
      }
    }
    return {};
  }

 private:
  std::unexpected<Error> not_plain(const fs::path& path) const { return std::unexpected(not_plain_(path)); }
  static std::unexpected<Error> io_error() { return std::unexpected(Error::io_errno(errno)); }

  // Every entry of the open folder `folder` at `path`, and all in its folders, a
  // plain folder or file; at the top, the loose objects in each folder of them
  // noted, and in such a folder (`loose`), the files that are.
  Result<void> look_over(int folder, const fs::path& path, LooseFolder* loose, bool top) {
    for (const FolderEntry& entry : CORVANITE_TRY(list_folder_entries(folder))) {
      if (entry.kind == FolderEntry::Kind::File) {
        if (loose != nullptr && is_full_object_id(loose->name + entry.name)) loose->files.push_back(entry.name);
        continue;
      }
      if (entry.kind != FolderEntry::Kind::Folder) return not_plain(path / entry.name);
      const UniqueFd inner(open_folder_at(folder, entry.name.c_str()));
      if (inner.fd < 0 && errno == ENOENT) continue;  // gone meanwhile
      if (inner.fd < 0) return errno == ELOOP || errno == ENOTDIR ? not_plain(path / entry.name) : io_error();
      if (top && is_loose_folder_name(entry.name)) {
        LooseFolder objects{entry.name, {}};
        CORVANITE_TRY(look_over(inner.fd, path / entry.name, &objects, false));
        loose_.push_back(std::move(objects));
      } else {
        CORVANITE_TRY(look_over(inner.fd, path / entry.name, nullptr, false));
      }
    }
    return {};
  }

  // The ids of the loose objects seen that the repository lacks, in order; none
  // (hold them all) up to kHeldWithoutAskingLimit of them, or where a sample says
  // most are lacking.
  Result<std::optional<std::vector<std::string>>> lacking_objects() const {
    std::vector<std::string> ids;
    for (const LooseFolder& loose : loose_) {
      for (const std::string& file : loose.files) ids.push_back(loose.name + file);
    }
    if (ids.size() <= kHeldWithoutAskingLimit) return std::nullopt;
    std::vector<std::string> sample;
    for (std::size_t i = 0; i < ids.size(); i += ids.size() / kLackingSampleSize) sample.push_back(ids[i]);
    if (CORVANITE_TRY(lacking_in_repository(repository_, sample)).size() * 3 > sample.size()) return std::nullopt;
    return std::optional(CORVANITE_TRY(lacking_in_repository(repository_, ids)));
  }

  // The folder `name` of the open folder `objects` at `path`, opened anew (none
  // where it is gone), never through a link, and made in `into`.
  Result<HeldFolder> hold_folder(int objects, const std::string& name, const fs::path& path, int into) const {
    UniqueFd from(open_folder_at(objects, name.c_str()));
    if (from.fd < 0 && errno == ENOENT) return HeldFolder{name, std::move(from), UniqueFd()};
    if (from.fd < 0) return errno == ELOOP || errno == ENOTDIR ? not_plain(path / name) : io_error();
    UniqueFd made(make_folder_at(into, name.c_str()));
    if (made.fd < 0) return io_error();
    return HeldFolder{name, std::move(from), std::move(made)};
  }

  // The file `name` of the folder linked into its held counterpart under the same
  // name, or copied where no link can be made; what is there then is looked at
  // through that name, which only the program can change.
  Result<void> hold_file(const HeldFolder& folder, const std::string& name, const fs::path& path) {
    if (::linkat(folder.from.fd, name.c_str(), folder.into.fd, name.c_str(), 0) != 0) {
      if (errno == ENOENT) return {};  // gone meanwhile: for git, missing
      if (errno != EXDEV && errno != EPERM && errno != EMLINK) return io_error();
      return copy_file(folder, name, path);
    }
    held_.push_back(folder.name + "/" + name);
    struct stat info {};
    if (::fstatat(folder.into.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return io_error();
    if (!S_ISREG(info.st_mode)) return not_plain(path / name);
    return {};
  }

  // The file's bytes, up to the size it has when it is opened (never a pipe's), into
  // a new file of the same name; all copies together up to kHeldCopyLimit.
  Result<void> copy_file(const HeldFolder& folder, const std::string& name, const fs::path& path) {
    const UniqueFd source(::openat(folder.from.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (source.fd < 0 && errno == ENOENT) return {};
    if (source.fd < 0) return errno == ELOOP ? not_plain(path / name) : io_error();
    struct stat info {};
    if (::fstat(source.fd, &info) != 0) return io_error();
    if (!S_ISREG(info.st_mode)) return not_plain(path / name);
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    if (size > kHeldCopyLimit - copied_) {
      return std::unexpected(Error::io("the objects of " + sanitize_utf8(path.parent_path().string()) +
                                       " are more than " + std::to_string(kHeldCopyLimit >> 30) + " GiB to copy"));
    }
    copied_ += size;
    const UniqueFd target(
        ::openat(folder.into.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0400));
    if (target.fd < 0) return io_error();
    held_.push_back(folder.name + "/" + name);
    for (std::uintmax_t left = size; left > 0;) {
      const ssize_t sent = ::sendfile(target.fd, source.fd, nullptr, left);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0) return io_error();
      if (sent == 0) break;  // shorter meanwhile: git finds the object cut short
      left -= static_cast<std::uintmax_t>(sent);
    }
    return {};
  }

  const fs::path& repository_;
  const std::function<Error(const fs::path&)>& not_plain_;
  std::vector<std::string>& held_;
  std::vector<LooseFolder> loose_;
  std::uintmax_t copied_ = 0;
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

// The commit, already in the repository: it must be one there.
Result<void> check_already_there(const fs::path& repository, const std::string& commit) {
  const auto kind = run_git(repository, {"cat-file", "-t", commit});
  if (!kind) return std::unexpected(Error::git("the commit " + commit + " cannot be read: " + kind.error().message()));
  if (*kind != "commit") return std::unexpected(Error::git(commit + " is not a commit"));
  return {};
}

// The pack of `count` objects that `commit` needs, taken apart where only it lies,
// the repository's objects beside it for the links it does not carry: with each
// object's id worked out from its content and each link present, into a pack with
// its index, or, below the limit, into loose objects, as git's fetch does (a pack
// each would pile packs up, and a pack is written with two syncs to disk where loose
// objects take none). Then the whole commit is walked there, as git's fetch checks
// what it received, and only then is anything moved in.
Result<void> bring_in(const fs::path& repository, const fs::path& objects, const std::string& commit,
                      std::string pack, std::size_t count) {
  const ImportFolder quarantine = CORVANITE_TRY(make_quarantine(objects));
  const std::vector<std::pair<std::string, std::string>> in_quarantine = {
      {"GIT_OBJECT_DIRECTORY", quarantine.path().string()},
      {"GIT_ALTERNATE_OBJECT_DIRECTORIES", quoted_alternate(objects)}};
  const bool loose = count < kUnpackLimit;
  const std::vector<std::string> take_apart = loose
                                                  ? std::vector<std::string>{"unpack-objects", "--strict", "-q"}
                                                  : std::vector<std::string>{"index-pack", "--strict", "--stdin"};
  if (auto checked = run_git(repository, take_apart, {.input = std::move(pack), .environment = in_quarantine}); !checked) {
    return std::unexpected(Error::git("the commit " + commit + " was refused: " + checked.error().message()));
  }
  // A commit (one that a tag names is still refused by the branch's update), and
  // every object it reaches that no branch, tag or remote branch does: each there, of
  // the kind that names it. The id is whole hex digits, so git cannot take it for an
  // option.
  if (auto walked = run_git(repository,
                            {"rev-list", "--objects", "--quiet", commit + "^{commit}", "--not", "--branches", "--tags",
                             "--remotes"},
                            {.environment = in_quarantine});
      !walked) {
    return std::unexpected(Error::git("the commit " + commit + " cannot be read: " + walked.error().message()));
  }
  CORVANITE_TRY(loose ? move_loose_objects_in(quarantine.path(), objects)
                      : move_packs_in(quarantine.path() / "pack", objects / "pack"));
  roll_up_when_many(repository, objects);
  return {};
}

// Whether the object folder holds packs (their indexes); its pack folder in the way as
// anything but a plain folder is refused. A pack folder of more entries than any git
// leaves counts as holding packs: git then reads what it needs of it.
constexpr std::size_t kPackFolderListLimit = 4096;
Result<bool> holds_packs(const UntrustedFolder& objects, const ForeignObjects& foreign) {
  auto packs = objects.folder("pack");
  if (!packs && packs.error().reason == FileRefusal::Reason::Missing) return false;
  if (!packs && packs.error().reason == FileRefusal::Reason::Unreadable) return std::unexpected(to_error(std::move(packs.error())));
  if (!packs) return std::unexpected(foreign.not_plain(objects.path() / "pack"));
  auto listing = packs->list(kPackFolderListLimit);
  if (!listing) return std::unexpected(to_error(std::move(listing.error())));
  return listing->more ||
         std::ranges::any_of(listing->entries, [](const FolderEntry& entry) { return entry.name.ends_with(".idx"); });
}

// The pack of what `commit` brings, made by the program from the loose objects of the
// folder as it reads them (new_object_walk.h), with how many objects it holds; none
// where the commit is left to git.
struct OwnPack {
  std::string bytes;
  std::size_t objects = 0;
  WalkOutcome walked;
};
Result<std::optional<OwnPack>> pack_of_loose_objects(const fs::path& repository, const ForeignObjects& foreign,
                                                     const std::string& commit, std::span<const std::string> known,
                                                     const KnownObjects* hint) {
  Untrusted<UntrustedFolder> folder = UntrustedFolder::open(foreign.place);
  if (!folder && folder.error().reason == FileRefusal::Reason::Unreadable) {
    return std::unexpected(to_error(std::move(folder.error())));
  }
  if (!folder) return std::unexpected(foreign.not_plain(foreign.place.full()));
  const bool has_packs = CORVANITE_TRY(holds_packs(*folder, foreign));
  ForeignLooseObjects loose = CORVANITE_TRY(ForeignLooseObjects::open(std::move(*folder)));
  PackStream pack = CORVANITE_TRY(PackStream::create(commit.size() / 2, kUnpackLimit));
  WalkOutcome walked =
      CORVANITE_TRY(walk_new_objects(repository, {loose, has_packs, foreign.not_plain, hint}, commit, known, pack));
  if (walked.left_to_git) return std::nullopt;
  const std::size_t objects = pack.objects();
  return OwnPack{CORVANITE_TRY(pack.finish()), objects, std::move(walked)};
}

// The same through git, reading the folder as the program holds it (HeldObjects):
// what the commit reaches that none of the repository's branches, tags and remote
// branches does. Not --all, which takes every worktree's HEAD as well: the HEAD of
// another task's worktree that is being added names no object yet, and would fail
// this take.
Result<void> import_through_git(const fs::path& repository, const fs::path& objects, const ForeignObjects& foreign,
                                const std::string& commit) {
  const HeldObjects held = CORVANITE_TRY(HeldObjects::hold(repository, foreign.place, foreign.not_plain));
  const std::vector<std::pair<std::string, std::string>> with_foreign = {
      {"GIT_ALTERNATE_OBJECT_DIRECTORIES", quoted_alternate(held.folder())}};
  const auto missing =
      run_git(repository, {"rev-list", "--objects", commit, "--not", "--branches", "--tags", "--remotes"},
              {.trim_output = false, .environment = with_foreign});
  if (!missing) return std::unexpected(Error::git("the commit " + commit + " cannot be read: " + missing.error().message()));
  if (missing->empty()) return check_already_there(repository, commit);
  auto pack = run_git(repository, {"pack-objects", "--stdout", "-q"},
                      {.input = *missing, .environment = with_foreign, .binary_output = true});
  if (!pack) return std::unexpected(Error::git("the commit " + commit + " cannot be read: " + pack.error().message()));
  return bring_in(repository, objects, commit, std::move(*pack),
                  static_cast<std::size_t>(std::ranges::count(*missing, '\n')));
}

// What one import through the program's own pack did, and whether the hint of what
// the repository holds spared it an object.
struct OwnImport {
  Result<void> outcome;
  bool used_hint = false;
};
OwnImport import_own(const fs::path& repository, const fs::path& objects, const ForeignObjects& foreign,
                     const std::string& commit, std::span<const std::string> known_commits, const KnownObjects& known,
                     bool with_hint) {
  auto own = pack_of_loose_objects(repository, foreign, commit, known_commits, with_hint ? &known : nullptr);
  if (!own) return {std::unexpected(std::move(own.error()))};
  if (!*own) return {import_through_git(repository, objects, foreign, commit)};
  OwnPack& pack = **own;
  Result<void> outcome = pack.objects == 0 ? check_already_there(repository, commit)
                                           : bring_in(repository, objects, commit, std::move(pack.bytes), pack.objects);
  if (outcome) known.remember(pack.walked.met);
  return {std::move(outcome), pack.walked.used_hint};
}

}  // namespace

Result<void> import_commit(const fs::path& repository, const fs::path& common, const ForeignObjects& foreign,
                           const std::string& commit, std::span<const std::string> known_commits) {
  if (!is_full_object_id(commit)) return std::unexpected(Error::git(sanitize_utf8(commit) + " is not a commit"));
  const fs::path objects = common / "objects";
  const KnownObjects known(objects);
  OwnImport imported = import_own(repository, objects, foreign, commit, known_commits, known, /*with_hint=*/true);
  if (imported.outcome || !imported.used_hint) return std::move(imported.outcome);
  // Refused where the hint may have been wrong: once more, having forgotten it.
  known.forget();
  return import_own(repository, objects, foreign, commit, known_commits, known, /*with_hint=*/false).outcome;
}

// Beside the workspaces, so that on their disk a link can be made, and where no
// sandbox reaches.
Result<fs::path> held_objects_place() { return CORVANITE_TRY(data_dir()) / "workspaces" / ".corvanite-held-objects"; }

Result<HeldObjects> HeldObjects::hold(const fs::path& repository, const UntrustedPath& foreign,
                                      const std::function<Error(const fs::path&)>& not_plain) {
  Untrusted<UniqueFd> folder = open_untrusted_folder(foreign);
  if (!folder && folder.error().reason == FileRefusal::Reason::Unreadable) {
    return std::unexpected(to_error(std::move(folder.error())));
  }
  if (!folder) return std::unexpected(not_plain(foreign.full()));
  const fs::path place = CORVANITE_TRY(held_objects_place());
  std::optional<fs::path> idle = IdleHeldFolders::take(place);
  if (!idle) {
    CORVANITE_TRY(create_folders(place));
    idle = CORVANITE_TRY(make_import_folder(place));
  }
  HeldObjects held(std::move(*idle));
  const UniqueFd into(open_folder_at(AT_FDCWD, held.folder_.c_str()));
  if (into.fd < 0) return std::unexpected(Error::io_errno(errno));
  HoldingWalk walk(repository, not_plain, held.files_);
  CORVANITE_TRY(walk.hold(folder->fd, foreign.full(), into.fd));
  return held;
}

HeldObjects::~HeldObjects() {
  if (folder_.empty()) return;
  bool emptied = true;
  for (const std::string& file : files_) emptied = (::unlink((folder_ / file).c_str()) == 0 || errno == ENOENT) && emptied;
  if (emptied) {
    IdleHeldFolders::give_back(std::move(folder_));
  } else {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
}

void sweep_left_quarantines(const fs::path& objects) {
  std::error_code error;
  for (fs::directory_iterator entry(objects, error), end; !error && entry != end; entry.increment(error)) {
    std::error_code ignored;
    if (entry->path().filename().string().starts_with(kImportFolderPrefix) &&
        entry->symlink_status(ignored).type() == fs::file_type::directory && changed_before_this_process(entry->path())) {
      fs::remove_all(entry->path(), ignored);
    }
  }
}

void sweep_left_held_objects() {
  if (const auto place = held_objects_place()) sweep_left_quarantines(*place);
}

}  // namespace corvanite
