#include "util/gzip.h"

#include <zlib.h>

#include <algorithm>

namespace corvanite {
namespace {

constexpr int kGzipWindowBits = 15 + 16;  // a gzip header and trailer around the deflate stream
constexpr int kCompressionLevel = 6;
constexpr std::size_t kChunk = 1 << 20;

// zlib counts in 32-bit units; feeds at most this much per call.
uInt chunk_of(std::size_t remaining) { return static_cast<uInt>(std::min<std::size_t>(remaining, 1u << 30)); }

}  // namespace

std::optional<std::string> gzip_compress(std::string_view data) {
  z_stream stream{};
  if (deflateInit2(&stream, kCompressionLevel, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  std::string out;
  out.resize(deflateBound(&stream, static_cast<uLong>(std::min<std::size_t>(data.size(), 1u << 30))) + 64);
  std::size_t consumed = 0, produced = 0;
  int code = Z_OK;
  do {
    if (produced == out.size()) out.resize(out.size() + kChunk);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
    stream.avail_in = chunk_of(data.size() - consumed);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = chunk_of(out.size() - produced);
    const uInt in_before = stream.avail_in, out_before = stream.avail_out;
    const bool last = consumed + stream.avail_in == data.size();
    code = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
    consumed += in_before - stream.avail_in;
    produced += out_before - stream.avail_out;
  } while (code == Z_OK || code == Z_BUF_ERROR);
  deflateEnd(&stream);
  if (code != Z_STREAM_END) return std::nullopt;
  out.resize(produced);
  return out;
}

std::optional<std::string> gzip_decompress(std::string_view data) {
  std::string out;
  std::size_t consumed = 0;
  do {  // one pass per member
    z_stream stream{};
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) return std::nullopt;
    int code = Z_OK;
    while (code != Z_STREAM_END) {
      const std::size_t produced = out.size();
      out.resize(produced + std::max<std::size_t>(kChunk, (data.size() - consumed) * 2));
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
      stream.avail_in = chunk_of(data.size() - consumed);
      stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
      stream.avail_out = chunk_of(out.size() - produced);
      const uInt in_before = stream.avail_in, out_before = stream.avail_out;
      code = inflate(&stream, Z_NO_FLUSH);
      consumed += in_before - stream.avail_in;
      out.resize(produced + (out_before - stream.avail_out));
      const bool stalled = in_before == stream.avail_in && out_before == stream.avail_out;
      if ((code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) || stalled) {
        inflateEnd(&stream);
        return std::nullopt;  // damaged, or truncated (no input left before the end)
      }
    }
    inflateEnd(&stream);
  } while (consumed < data.size());
  return out;
}

}  // namespace corvanite
