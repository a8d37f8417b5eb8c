// Folders for this user alone, for files that must not be read, taken or swapped by
// anyone else (a launch's token files, the sandbox runtime's sockets). Safe from any
// thread.
#pragma once

#include <filesystem>

#include "util/error.h"

namespace corvanite {

// Checks that `folder` is a folder of this user's and not a link, and makes it 0700.
// Io error naming the folder and why when it is not, or cannot be opened.
Result<void> make_folder_private(const std::filesystem::path& folder);

}  // namespace corvanite
