// Brings a commit and everything it needs into a repository from an object folder
// the program does not trust (a sandboxed agent's), through the program's own git in
// the repository: git reads the foreign folder only as an alternate, packs what the
// repository lacks, and takes the pack apart with every check it has (`index-pack
// --strict`, or `unpack-objects --strict` for a few objects: each object's id worked
// out from its content, each link present) into a folder of its own inside the
// repository's objects; only what passes is moved in. A corrupt or missing object
// leaves the repository as it was. Nothing the foreign folder holds is run. The
// repository's packs and loose objects are rolled up past a bound, however many
// imports come between git's own upkeep. Safe from any thread; two imports into one
// repository at once each bring their own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "util/error.h"

namespace corvanite {

// Below this many objects an import brings them in loose, else as a pack (git's
// fetch has the same limit).
inline constexpr std::size_t kUnpackLimit = 100;
// How many packs (those a repack may roll up) and loose objects the repository may
// hold after an import before the import rolls them up (the second is git's own).
inline constexpr std::size_t kTakenPackLimit = 16;
inline constexpr std::size_t kLooseObjectLimit = 6700;

// Makes `commit` and what it reaches present in the repository (whose common git
// folder is `common`), reading what is missing from `foreign_objects`. Fails with
// "the commit {id} cannot be read: {git's error}" when something it needs is
// missing or unreadable, "the commit {id} was refused: {git's error}" when the
// objects fail git's checks, "{id} is not a commit", or an io error.
Result<void> import_commit(const std::filesystem::path& repository, const std::filesystem::path& common,
                           const std::filesystem::path& foreign_objects, const std::string& commit);

// Removes the folders that imports into the object folder `objects` made for
// themselves and that a kill of an earlier run of the program left behind; those of
// this run's imports stay.
void sweep_left_quarantines(const std::filesystem::path& objects);

}  // namespace corvanite
