// Listing and opening folders of a tree that someone else writes (an agent's), by
// descriptor: a folder is opened from the one above it and never through a link, so
// that whoever swaps a folder for a link meanwhile leads the caller nowhere else.
// Safe from any thread; one open folder belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "util/error.h"

namespace corvanite {

// One entry of a folder's listing; what it is as the listing says, a link never
// looked through.
struct FolderEntry {
  enum class Kind { Folder, File, Link, Other };
  std::string name;
  Kind kind;
};

// Up to `max_entries` entries in listing order; `more` when the folder held more.
struct FolderListing {
  std::vector<FolderEntry> entries;
  bool more = false;
};

// The entries of the open folder `folder` (a descriptor of it, O_PATH ones too), "."
// and ".." aside; each kind as the listing gives it, looked up where it does not
// tell, never through a link. The folder is listed through a descriptor of its own,
// so `folder` can be listed again or from another thread. Io error when it cannot be
// listed.
Result<FolderListing> list_folder_entries(int folder, std::size_t max_entries);
inline Result<std::vector<FolderEntry>> list_folder_entries(int folder) {
  auto listing = list_folder_entries(folder, std::numeric_limits<std::size_t>::max());
  if (!listing) return std::unexpected(std::move(listing.error()));
  return std::move(listing->entries);
}

// Opens the folder `name` in the open folder `parent`, never through a link; -1 with
// errno set where it cannot.
int open_folder_at(int parent, const char* name);

}  // namespace corvanite
