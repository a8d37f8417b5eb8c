/*
 * Compresses and decompresses gzip data piece by piece through zlib, with a fixed output buffer in
 * each stream that is handed on and reused. Writing goes from create() through any number of
 * write() calls to finish(), each passing its output to the sink. Reading goes through feed(),
 * which keeps its place between calls, so a piece may end anywhere in the archive. The two string
 * functions at the end run these streams over data held in memory.
 */
#include "util/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace corvanite {
namespace {

constexpr int kGzipWindowBits = 15 + 16;  // a gzip header and trailer around the deflate stream
constexpr int kCompressionLevel = 6;
constexpr std::size_t kPieceBytes = 256 * 1024;

// zlib counts in 32-bit units; feeds at most this much per call.
uInt chunk_of(std::size_t remaining) { return static_cast<uInt>(std::min<std::size_t>(remaining, 1u << 30)); }

}  // namespace

// Lives on the heap because zlib's internal state points back to its z_stream, which therefore
// must keep its address while the writer is moved.
struct GzipWriter::Stream {
  z_stream z{};
  Sink sink;
  std::array<char, kPieceBytes> out{};
  ~Stream() { deflateEnd(&z); }
};

std::optional<GzipWriter> GzipWriter::create(Sink sink) {
  auto stream = std::make_shared<Stream>();
  if (deflateInit2(&stream->z, kCompressionLevel, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  stream->sink = std::move(sink);
  return GzipWriter(std::move(stream));
}

Result<void> GzipWriter::deflate_into_sink(std::string_view data, int flush) {
  z_stream& z = stream_->z;
  std::size_t consumed = 0;
  for (;;) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
    z.avail_in = chunk_of(data.size() - consumed);
    z.next_out = reinterpret_cast<Bytef*>(stream_->out.data());
    z.avail_out = static_cast<uInt>(stream_->out.size());
    const uInt in_before = z.avail_in;
    // The caller's flush goes only with the last chunk. An input of 2.5 GiB is fed as 1, 1 and 0.5
    // GiB, and finishing on an earlier chunk would end the archive too soon.
    const bool last_input = consumed + z.avail_in == data.size();
    const int code = deflate(&z, last_input ? flush : Z_NO_FLUSH);
    consumed += in_before - z.avail_in;
    const std::size_t made = stream_->out.size() - z.avail_out;
    if (made > 0) CORVANITE_TRY(stream_->sink(std::string_view(stream_->out.data(), made)));
    if (code == Z_STREAM_END) return {};
    // Z_BUF_ERROR only says that this call could do nothing. It comes up when the previous call
    // took the last input and exactly filled the buffer: the extra round makes nothing, leaves
    // room and returns below.
    if (code != Z_OK && code != Z_BUF_ERROR) return std::unexpected(Error::io("the archive could not be compressed"));
    // Done with this input once zlib took it all and had room to spare.
    if (flush == Z_NO_FLUSH && consumed == data.size() && z.avail_out > 0) return {};
  }
}

Result<void> GzipWriter::write(std::string_view data) {
  if (data.empty()) return {};
  return deflate_into_sink(data, Z_NO_FLUSH);
}

// Brings out what zlib still holds and the gzip trailer, so without this call the archive is
// incomplete. A later write() of any bytes fails.
Result<void> GzipWriter::finish() { return deflate_into_sink({}, Z_FINISH); }

struct GzipReader::Stream {
  z_stream z{};
  bool open = false;
  std::array<char, kPieceBytes> out{};
  ~Stream() {
    if (open) inflateEnd(&z);
  }
};

GzipReader::GzipReader() : stream_(std::make_shared<Stream>()) {}

// Runs inflate() once, moves `consumed` on and returns the number of bytes made. No value means
// stop, either for damage, which sets damaged_, or because `fn` asked for it, which does not.
std::optional<std::size_t> GzipReader::inflate_step(std::string_view compressed, std::size_t& consumed,
                                                    const std::function<bool(std::string_view)>& fn) {
  z_stream& z = stream_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + consumed));
  z.avail_in = chunk_of(compressed.size() - consumed);
  z.next_out = reinterpret_cast<Bytef*>(stream_->out.data());
  z.avail_out = static_cast<uInt>(stream_->out.size());
  const uInt in_before = z.avail_in;
  const int code = inflate(&z, Z_NO_FLUSH);
  consumed += in_before - z.avail_in;
  const std::size_t made = stream_->out.size() - z.avail_out;
  if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) {
    damaged_ = true;
    return std::nullopt;
  }
  // Noted before `fn` sees the last bytes, so a member counts as ended even if `fn` stops there.
  if (code == Z_STREAM_END) {
    in_member_ = false;
    ++members_;
  }
  if (made > 0 && !fn(std::string_view(stream_->out.data(), made))) return std::nullopt;
  return made;
}

bool GzipReader::feed(std::string_view compressed, const std::function<bool(std::string_view)>& fn) {
  if (damaged_) return false;
  z_stream& z = stream_->z;
  std::size_t consumed = 0;
  while (consumed < compressed.size()) {
    // Gzip files may be joined end to end, each member with its own header and trailer, so every
    // member starts a fresh zlib stream. The flag outlasts the call, letting a member span several
    // feeds.
    if (!in_member_) {  // a member begins
      if (stream_->open) inflateEnd(&z);
      z = z_stream{};
      stream_->open = inflateInit2(&z, kGzipWindowBits) == Z_OK;
      if (!stream_->open) {
        damaged_ = true;
        return false;
      }
      in_member_ = true;
    }
    const std::size_t consumed_before = consumed;
    const auto made = inflate_step(compressed, consumed, fn);
    if (!made) return false;
    if (in_member_ && *made == 0 && consumed == consumed_before) {
      damaged_ = true;  // stalled with input left: nothing more can come of it
      return false;
    }
  }
  // What the last input left inside zlib's window comes out without more input.
  std::size_t none = 0;
  while (in_member_) {
    const auto made = inflate_step({}, none, fn);
    if (!made) return false;
    // No more output is not damage: the member just waits for the next feed().
    if (*made == 0) break;
  }
  return true;
}

std::optional<std::string> gzip_compress(std::string_view data) {
  std::string out;
  auto writer = GzipWriter::create([&](std::string_view piece) -> Result<void> {
    out.append(piece);
    return {};
  });
  if (!writer || !writer->write(data) || !writer->finish()) return std::nullopt;
  return out;
}

std::optional<std::string> gzip_decompress(std::string_view data) {
  std::string out;
  GzipReader reader;
  reader.feed(data, [&](std::string_view piece) {
    out.append(piece);
    return true;
  });
  // feed() also returns true when the data ends inside a member, so its result cannot tell a whole
  // archive from a shortened one.
  if (!reader.complete()) return std::nullopt;
  return out;
}

}  // namespace corvanite
