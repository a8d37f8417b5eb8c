// Gzip (RFC 1952) through zlib, for the transcript archives: whole texts, and
// streams written and read in pieces so that a large one is never held whole. Each
// object belongs to one thread at a time; the functions are safe from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace corvanite {

// One gzip member holding a deflate stream at compression level 6, handed to the
// sink in pieces as it is made.
class GzipWriter {
 public:
  using Sink = std::function<Result<void>(std::string_view)>;
  // None only when zlib cannot allocate.
  static std::optional<GzipWriter> create(Sink sink);
  Result<void> write(std::string_view data);
  // Ends the member; nothing may be written after it.
  Result<void> finish();

 private:
  struct Stream;
  explicit GzipWriter(std::shared_ptr<Stream> stream) : stream_(std::move(stream)) {}
  Result<void> deflate_into_sink(std::string_view data, int flush);
  std::shared_ptr<Stream> stream_;
};

// The decompressed bytes of gzip data (one member or several in a row) handed over in
// pieces of any size.
class GzipReader {
 public:
  GzipReader();
  // Hands `fn` the bytes that `compressed` decompresses to, in order; `fn` returns
  // false to stop. False when stopped, or when the data is not gzip or is damaged.
  bool feed(std::string_view compressed, const std::function<bool(std::string_view)>& fn);
  bool damaged() const { return damaged_; }
  // Whether the data fed so far ends where a member ends (it was not cut short and
  // held one at least).
  bool complete() const { return !damaged_ && members_ > 0 && !in_member_; }

 private:
  struct Stream;
  // One inflate of what is left of `compressed` past `consumed` (moved on by what it
  // took), its output handed to `fn`: how much it made, or none when the data is
  // damaged or `fn` stopped.
  std::optional<std::size_t> inflate_step(std::string_view compressed, std::size_t& consumed,
                                          const std::function<bool(std::string_view)>& fn);
  std::shared_ptr<Stream> stream_;
  bool damaged_ = false;
  bool in_member_ = false;
  std::size_t members_ = 0;
};

// `data` as one gzip member at level 6; none only when zlib cannot allocate.
std::optional<std::string> gzip_compress(std::string_view data);

// The decompressed content of gzip data (one member or several in a row); none for
// data that is not gzip, is damaged or truncated.
std::optional<std::string> gzip_decompress(std::string_view data);

}  // namespace corvanite
