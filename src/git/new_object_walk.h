// Which objects a commit in a foreign object folder (a sandboxed agent's) brings
// that the repository lacks: the folder's loose objects read by the program as data
// (loose_objects.h), from the commit down, and the repository's git asked about the
// ids they name; every object read goes into a pack for git's own checks
// (object_import.h). Where the folder's packs hold what is needed, or a file there is
// no object the program reads itself, the commit is left to git (which then reads
// the folder as the program holds it). Safe from any thread; one walk per call.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "git/known_objects.h"
#include "git/loose_objects.h"
#include "git/pack_stream.h"
#include "util/error.h"

namespace corvanite {

// Below this many ids of one step of the walk that the repository may or may not
// hold, the program reads each from the folder without asking the repository (an
// object it reads that the repository holds costs a read and is taken in twice,
// which git takes in its stride); past it, git is asked first, where a sample says
// that the repository holds most of them: one git costs about as much as reading a
// hundred small objects, and the agent's git leaves copies in its folder of objects
// the repository holds (whatever it writes that the repository has, since it cannot
// touch the repository's files to mark them used), whole trees of them at times.
inline constexpr std::size_t kReadWithoutAskingLimit = 64;
// The most bytes of pack the walk builds in memory, and the most ids it keeps, before
// it leaves the commit to git, which packs in pieces.
inline constexpr std::size_t kWalkPackLimit = std::size_t{512} << 20;
inline constexpr std::size_t kWalkObjectLimit = std::size_t{1} << 18;

struct WalkOutcome {
  bool left_to_git = false;
  // Every id the walk met that the hint did not name: once git's checks pass, each is
  // in the repository.
  std::vector<std::string> met{};
  bool used_hint = false;  // an id was passed over as one the hint says the repository has
};

struct WalkedFolder {
  ForeignLooseObjects& objects;
  bool has_packs;  // the folder holds packs, which only git reads
  // The error for an entry that is not a plain file or folder.
  const std::function<Error(const std::filesystem::path&)>& not_plain;
  // Ids the repository is known to hold, passed over; none: every id is looked at.
  const KnownObjects* hint = nullptr;
};

// Adds to `pack` every object `commit` reaches that is neither in the repository nor
// reached through a commit of `known_commits` (commits the repository holds). Fails
// with "{commit} is not a commit", "the commit {commit} cannot be read: ..." when an
// object it needs is in neither place, not_plain's error, or an io error.
Result<WalkOutcome> walk_new_objects(const std::filesystem::path& repository, WalkedFolder folder,
                                     const std::string& commit, std::span<const std::string> known_commits,
                                     PackStream& pack);

// Those of `ids` that the repository (its objects and those it borrows) lacks, sorted.
Result<std::vector<std::string>> lacking_in_repository(const std::filesystem::path& repository,
                                                       const std::vector<std::string>& ids);

}  // namespace corvanite
