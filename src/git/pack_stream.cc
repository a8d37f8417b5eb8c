/*
 * Builds a git pack in memory: each object goes into one growing string as a size header and a
 * zlib stream, and the finish adds the count and the checksum. Objects first wait uncompressed in
 * a list; the one that reaches either bound sends the whole list through the compressing deflater,
 * and later objects go straight there. A list still waiting at the finish is written with the
 * storing deflater instead. The finish hands the string itself over, so it comes last and once.
 */
#include "git/pack_stream.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <limits>

namespace corvanite {
namespace {

// "PACK", version 2, and room for the count of objects.
constexpr std::string_view kHeader("PACK\0\0\0\2\0\0\0\0", 12);
// The count follows the four letters and the four bytes of the version.
constexpr std::size_t kCountAt = 8;

}  // namespace

// One zlib stream, reset for each object: setting one up costs far more than
// deflating a small object.
struct PackStream::Deflater {
  // zlib's inner state points back at this struct, so it must keep its address; behind a
  // unique_ptr it does, even when the PackStream is moved.
  z_stream stream{};
  bool ready = false;
  ~Deflater() {
    if (ready) deflateEnd(&stream);
  }
  static Result<std::unique_ptr<Deflater>> at_level(int level) {
    auto deflater = std::make_unique<Deflater>();
    if (deflateInit(&deflater->stream, level) != Z_OK) return std::unexpected(Error::io("zlib cannot start a pack"));
    // Set only after deflateInit succeeds, so that the destructor never ends a stream that was not
    // started.
    deflater->ready = true;
    return deflater;
  }
};

PackStream::PackStream(std::unique_ptr<Deflater> packed, std::unique_ptr<Deflater> stored, std::size_t id_bytes,
                       std::size_t loose_below)
    : packed_(std::move(packed)), stored_(std::move(stored)), id_bytes_(id_bytes), loose_below_(loose_below),
      bytes_(kHeader) {}
// Defaulted here and not in the header, because unique_ptr needs the whole Deflater to destroy it.
PackStream::PackStream(PackStream&&) noexcept = default;
PackStream& PackStream::operator=(PackStream&&) noexcept = default;
PackStream::~PackStream() = default;

Result<PackStream> PackStream::create(std::size_t id_bytes, std::size_t loose_below) {
  // git's own level for packs.
  auto packed = CORVANITE_TRY(Deflater::at_level(Z_DEFAULT_COMPRESSION));
  auto stored = CORVANITE_TRY(Deflater::at_level(Z_NO_COMPRESSION));
  return PackStream(std::move(packed), std::move(stored), id_bytes, loose_below);
}

Result<void> PackStream::add(ObjectType type, std::string data) {
  ++objects_;
  if (!waits_) return write(type, data, *packed_);
  // Read before the move below, which leaves `data` without its content.
  waiting_bytes_ += data.size();
  waiting_.emplace_back(type, std::move(data));
  // With `loose_below_` at 100, objects 1 to 99 wait and the 100th has all of them written, in the
  // order they came.
  if (objects_ < loose_below_ && waiting_bytes_ <= kLooseWaitLimit) return {};
  waits_ = false;
  return write_waiting(*packed_);
}

Result<void> PackStream::write_waiting(Deflater& deflater) {
  for (const auto& [type, data] : waiting_) CORVANITE_TRY(write(type, data, deflater));
  waiting_.clear();
  waiting_bytes_ = 0;
  return {};
}

Result<void> PackStream::write(ObjectType type, std::string_view data, Deflater& deflater) {
  // The object's kind and size: four bits of the size in the first byte beside the
  // kind, seven in each further byte, the high bit telling that one follows.
  std::uint64_t size = data.size();
  // A blob (3) of 300 bytes (0x12c) starts as 0x3c; 18 is left of the size, so 0xbc and then 0x12
  // are written. An empty object takes one byte.
  unsigned char byte = static_cast<unsigned char>((static_cast<unsigned>(type) << 4) | (size & 0x0f));
  size >>= 4;
  while (size != 0) {
    bytes_.push_back(static_cast<char>(byte | 0x80));
    byte = static_cast<unsigned char>(size & 0x7f);
    size >>= 7;
  }
  bytes_.push_back(static_cast<char>(byte));

  // Whole, in one step: deflateBound is room enough for all of it.
  if (data.size() > std::numeric_limits<uInt>::max() / 2) {
    return std::unexpected(Error::io("an object too large for a pack of the program's"));
  }
  z_stream& stream = deflater.stream;
  if (deflateReset(&stream) != Z_OK) return std::unexpected(Error::io("zlib cannot deflate an object"));
  const std::size_t start = bytes_.size();
  // The resize may move the buffer, so `next_out` is worked out only after it.
  bytes_.resize(start + deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(bytes_.data() + start);
  stream.avail_out = static_cast<uInt>(bytes_.size() - start);
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return std::unexpected(Error::io("zlib cannot deflate an object"));
  // The reset set `total_out` to zero, so it counts this object alone; the unused room is cut off.
  bytes_.resize(start + stream.total_out);
  return {};
}

Result<std::string> PackStream::finish() {
  CORVANITE_TRY(write_waiting(*stored_));
  if (objects_ > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(Error::io("too many objects for one pack"));
  // Highest byte first: 300 objects give 00 00 01 2c. It must be in place before the digest, which
  // covers the header too.
  for (int shift = 24, at = 0; shift >= 0; shift -= 8, ++at) {
    bytes_[kCountAt + at] = static_cast<char>((objects_ >> shift) & 0xff);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  const EVP_MD* kind = id_bytes_ == 32 ? EVP_sha256() : EVP_sha1();
  if (EVP_Digest(bytes_.data(), bytes_.size(), digest, &digest_size, kind, nullptr) != 1) {
    return std::unexpected(Error::io("the pack's checksum cannot be made"));
  }
  bytes_.append(reinterpret_cast<const char*>(digest), digest_size);
  return std::move(bytes_);
}

}  // namespace corvanite
