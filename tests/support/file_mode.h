// The permission bits of what a test finds on disk.
#pragma once

#include <filesystem>

namespace corvanite::testing {

// The mode bits (permissions, set-id and sticky) of the file or folder itself: a link
// is not followed. A path that cannot be read fails the test.
unsigned mode_of(const std::filesystem::path& path);

}  // namespace corvanite::testing
