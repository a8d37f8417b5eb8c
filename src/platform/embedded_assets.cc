/*
 * Finds assets by exact path in the generated table and derives the Content-Type header from an
 * entry's MIME type.
 */
#include "platform/embedded_assets.h"

namespace corvanite {

std::optional<EmbeddedAsset> find_embedded_asset(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (std::size_t i = 0; i < detail::kEmbeddedAssetCount; ++i) {
    if (detail::kEmbeddedAssets[i].path == path) return detail::kEmbeddedAssets[i];
  }
  return std::nullopt;
}

std::string content_type_of(const EmbeddedAsset& asset) {
  std::string type(asset.mime_type);
  // JSON and SVG are text without a "text/" prefix: "image/svg+xml" becomes "image/svg+xml;
  // charset=utf-8".
  const bool text = type.starts_with("text/") || type == "application/json" || type == "image/svg+xml";
  if (text) type += "; charset=utf-8";
  return type;
}

}  // namespace corvanite
