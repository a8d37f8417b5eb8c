// Which file a path names at this moment: its device, inode and birth time. Two
// looks at one path give equal identities only while it names the same file; a file
// deleted and made again at the path differs, even when it is given the freed inode
// number again, by its birth time. Safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvanite {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The birth time in nanoseconds; 0 on file systems that do not keep one, where
  // the device and inode alone tell files apart.
  std::int64_t born_ns = 0;

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `path` names (links followed); none when it cannot be
// read (no such file, no access).
std::optional<FileIdentity> identify_file(const std::filesystem::path& path);

}  // namespace corvanite
