// Brings a commit and everything it needs into a repository from an object folder
// the program does not trust (a sandboxed agent's), through the program's own git in
// the repository: the loose objects the commit needs are read by the program itself
// as data and packed (new_object_walk.h); where the folder's packs hold some of it,
// git reads the folder, but only as the program holds it (see HeldObjects) and only
// as an alternate, and packs what the repository lacks. Either pack is taken apart
// with every check git has (`index-pack --strict`, or `unpack-objects --strict` for a
// few objects: each object's id worked out from its content, each link present) into
// a folder of its own inside the repository's objects, the whole commit is walked
// there, and only what passes is moved in. A corrupt or missing object leaves the
// repository as it was. Nothing the foreign folder holds is run. The repository's
// packs and loose objects are rolled up past a bound, however many imports come
// between git's own upkeep. Safe from any thread; two imports into one repository at
// once each bring their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "util/error.h"
#include "util/untrusted_file.h"

namespace corvanite {

// Below this many objects an import brings them in loose, else as a pack (git's
// fetch has the same limit).
inline constexpr std::size_t kUnpackLimit = 100;
// How many packs (those a repack may roll up) and loose objects the repository may
// hold after an import before the import rolls them up (the second is git's own).
inline constexpr std::size_t kTakenPackLimit = 16;
inline constexpr std::size_t kLooseObjectLimit = 6700;

// How many bytes of a foreign object folder are copied at most where they cannot be
// linked (below): past any task's own objects, short of filling a disk with the copy
// of a file that claims a size it does not hold.
inline constexpr std::uintmax_t kHeldCopyLimit = std::uintmax_t{4} << 30;

// The objects of a foreign object folder as the program's git reads them, where the
// folder's packs hold what an import needs (import_commit): its loose objects (where
// there are hundreds and most are in the repository, those it lacks)
// and its packs (index and data) hard-linked, folder by folder, into a folder of the
// program's own beside the task workspaces, on their disk and out of every sandbox's
// reach (copied there, up to kHeldCopyLimit, where no link can be made), and each
// looked at there, through the program's own name for it. What the foreign side puts in place of an
// entry afterwards (a pipe, a link, another file) is not what git opens, and what git
// opens is a plain file for good; git reads each to the size it finds when it opens
// it, so one that grows on holds nothing. The foreign folder is opened from its
// trusted folder down, never through a link, and every entry of it is looked at; what
// git needs not read of it (its info folder with its alternates and commit graphs,
// temporary files, the loose objects the repository has) is not held. The held files
// go when this does; the folder, with its folders, is kept for the next (making and
// removing a folder costs as much as linking dozens of files, and a take may need all
// 256 of the loose objects' folders).
class HeldObjects {
 public:
  // Holds the `foreign` folder for a git in `repository`. Fails with
  // `not_plain(path)` for the first entry on the way there or in it that is not a
  // plain folder or file (or the folder itself missing), or with an io error (a copy
  // past kHeldCopyLimit among them) or git's.
  static Result<HeldObjects> hold(const std::filesystem::path& repository, const UntrustedPath& foreign,
                                  const std::function<Error(const std::filesystem::path&)>& not_plain);
  HeldObjects(HeldObjects&& other) noexcept
      : folder_(std::exchange(other.folder_, {})), files_(std::move(other.files_)) {}
  HeldObjects(const HeldObjects&) = delete;
  HeldObjects& operator=(const HeldObjects&) = delete;
  ~HeldObjects();
  const std::filesystem::path& folder() const { return folder_; }

 private:
  explicit HeldObjects(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
  std::vector<std::string> files_;  // each held file, by its path in the folder
};

// A foreign object folder, as an import reads it: where it lies, and the error for
// an entry in it that is not a plain file or folder.
struct ForeignObjects {
  UntrustedPath place;
  std::function<Error(const std::filesystem::path&)> not_plain;
};

// Makes `commit` and what it reaches present in the repository (whose common git
// folder is `common`), reading what is missing from the `foreign` folder:
// `known_commits` are commits the repository holds, where the commit's history meets
// what the repository has. What the commit needs of the folder's loose objects the
// program reads itself, as data (new_object_walk.h); only where the folder's packs
// hold some of it, or a file there is no object the program reads itself, is it
// left to git, which then reads the folder as HeldObjects holds it. Fails with "the
// commit {id} cannot be read: {why}" when something it needs is missing or
// unreadable, "the commit {id} was refused: {git's error}" when the objects fail
// git's checks, "{id} is not a commit", not_plain's error, or an io error.
Result<void> import_commit(const std::filesystem::path& repository, const std::filesystem::path& common,
                           const ForeignObjects& foreign, const std::string& commit,
                           std::span<const std::string> known_commits);

// Removes the folders that imports into the object folder `objects` made for
// themselves and that a kill of an earlier run of the program left behind; those of
// this run's imports stay.
void sweep_left_quarantines(const std::filesystem::path& objects);
// Where the objects of foreign folders are held (HeldObjects): beside the task
// workspaces, in the folder of the data folder that holds them.
Result<std::filesystem::path> held_objects_place();
// The same sweep there: the folders of an earlier run go, with what they hold.
void sweep_left_held_objects();

}  // namespace corvanite
