// A pack as git reads it from its standard input (`index-pack --stdin`,
// `unpack-objects`): version 2, each object whole (never a delta) and deflated,
// the checksum of all of it at the end. For objects the program read itself and
// hands to git's own checks, which work every id out anew from the content. One
// stream belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"

namespace corvanite {

// The kinds of object a pack holds, by the numbers it gives them.
enum class ObjectType { Commit = 1, Tree = 2, Blob = 3, Tag = 4 };

// Objects kept whole, as they come, while a pack may yet be one git takes apart into
// loose objects (fewer than `loose_below` of them, kLooseWaitLimit bytes at most):
// such a pack is read once and thrown away, so its objects are stored without
// compression, where compressing a large tree (its ids do not compress) would cost
// more than git's own work on it. Past either bound they are deflated as git packs.
inline constexpr std::size_t kLooseWaitLimit = std::size_t{16} << 20;

class PackStream {
 public:
  // For a repository whose object ids are `id_bytes` long (20, or 32 for SHA-256);
  // fails with an io error when zlib cannot be set up.
  static Result<PackStream> create(std::size_t id_bytes, std::size_t loose_below);
  PackStream(PackStream&&) noexcept;
  PackStream& operator=(PackStream&&) noexcept;
  ~PackStream();

  Result<void> add(ObjectType type, std::string data);
  std::size_t objects() const { return objects_; }
  // The bytes the pack holds so far, waiting objects included.
  std::size_t size() const { return bytes_.size() + waiting_bytes_; }
  // The pack, its object count and checksum filled in; nothing is added after.
  Result<std::string> finish();

 private:
  struct Deflater;
  PackStream(std::unique_ptr<Deflater> packed, std::unique_ptr<Deflater> stored, std::size_t id_bytes,
             std::size_t loose_below);
  Result<void> write(ObjectType type, std::string_view data, Deflater& deflater);
  Result<void> write_waiting(Deflater& deflater);

  std::unique_ptr<Deflater> packed_;  // at git's level for packs
  std::unique_ptr<Deflater> stored_;  // without compression
  std::size_t id_bytes_;
  std::size_t loose_below_;
  std::string bytes_;
  std::vector<std::pair<ObjectType, std::string>> waiting_;
  std::size_t waiting_bytes_ = 0;
  bool waits_ = true;  // objects are kept whole until the pack is known to be kept
  std::size_t objects_ = 0;
};

}  // namespace corvanite
