// The built front end (index.html, its script, its style sheet and any other file
// of the build), compiled into the program. Both hosts serve it from here.
// Read-only data: safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

struct EmbeddedAsset {
  std::string_view path;       // "/index.html", "/index.js", "/assets/logo-1a2b.svg"
  std::string_view mime_type;  // "text/html", "text/javascript", ...
  std::string_view bytes;
};

// The asset at a request path; "/" is the page itself.
std::optional<EmbeddedAsset> find_embedded_asset(std::string_view path);

// The Content-Type header for an asset: text types get "; charset=utf-8".
std::string content_type_of(const EmbeddedAsset& asset);

// The policy both hosts send with every page and asset, so that text from agents,
// imported issues and peers cannot bring in scripts or send data elsewhere.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: https:; connect-src 'self'; object-src 'none'; "
    "base-uri 'none'; frame-ancestors 'none'; form-action 'none'";

namespace detail {
// Filled by the generated source of the front-end build.
extern const EmbeddedAsset kEmbeddedAssets[];
extern const std::size_t kEmbeddedAssetCount;
}  // namespace detail

}  // namespace corvanite
