/*
 * Compares whole lower-cased header values with text built from the port, so a Host without its
 * port is refused.
 */
#include "platform/serve/request_checks.h"

#include <algorithm>
#include <cctype>

namespace corvanite {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // Taken as unsigned char, since std::tolower is undefined for most negative values.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::optional<std::string> refuse_host_or_origin(std::optional<std::string_view> host,
                                                 std::optional<std::string_view> origin,
                                                 std::uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  const std::string given_host = host ? lower(*host) : std::string();
  if (given_host != "127.0.0.1" + suffix && given_host != "localhost" + suffix) {
    return "forbidden: the Host header must be 127.0.0.1" + suffix + " or localhost" + suffix;
  }
  // The page's own origin is the one its Host names; "null" and every other origin are foreign.
  if (origin && lower(*origin) != "http://" + given_host) {
    return std::string("forbidden: requests from other origins are refused");
  }
  return std::nullopt;
}

}  // namespace corvanite
