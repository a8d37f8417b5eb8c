// Listing and opening folders of a tree that someone else writes (an agent's), by
// descriptor: a folder is opened from the one above it and never through a link, so
// that whoever swaps a folder for a link meanwhile leads the caller nowhere else.
// Safe from any thread; one open folder belongs to one thread at a time.
#pragma once

#include <dirent.h>

#include <string>
#include <vector>

#include "util/error.h"

namespace corvanite {

// One entry of a folder's listing.
struct FolderEntry {
  std::string name;
  unsigned char type;  // as the listing gives it: DT_DIR, DT_REG, DT_LNK...
};

// The entries of the open folder `folder`, "." and ".." aside; each kind as the
// listing gives it, looked up where it does not tell, never through a link. Io error
// when it cannot be listed.
Result<std::vector<FolderEntry>> list_folder_entries(int folder);

// Opens the folder `name` in the open folder `parent`, never through a link; -1 with
// errno set where it cannot.
int open_folder_at(int parent, const char* name);

}  // namespace corvanite
