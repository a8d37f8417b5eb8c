/*
 * Masks an entry's lstat mode down to its low twelve bits, dropping the file type.
 */
#include "support/file_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanite::testing {

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

}  // namespace corvanite::testing
