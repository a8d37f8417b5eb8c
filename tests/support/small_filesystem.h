// A small filesystem of a test's own (tmpfs of a given size) mounted on a folder, for
// tests that fill a disk at one step of the program and free it again; unmounted when
// it goes. Mounting needs the right to (root): mounted() tells whether it is there.
#pragma once

#include <cstddef>
#include <filesystem>

namespace corvanite::testing {

class SmallFilesystem {
 public:
  SmallFilesystem(const std::filesystem::path& folder, std::size_t bytes);
  ~SmallFilesystem();
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& folder() const { return folder_; }
  // The file that fills it up (the git in front of the real one writes it), and
  // freeing it: whether it was there.
  std::filesystem::path filler() const { return folder_ / ".filler"; }
  bool free_filler() const;

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

}  // namespace corvanite::testing
