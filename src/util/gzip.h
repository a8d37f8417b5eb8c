// Gzip (RFC 1952) through zlib, for the transcript archives. Pure functions, safe
// from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

// `data` as one gzip member holding a deflate stream at compression level 6.
// Fails only when zlib cannot allocate; the text is then none.
std::optional<std::string> gzip_compress(std::string_view data);

// The decompressed content of gzip data (one member or several in a row); none for
// data that is not gzip, is damaged or truncated.
std::optional<std::string> gzip_decompress(std::string_view data);

}  // namespace corvanite
