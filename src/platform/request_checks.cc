/*
 * Decides from the Host and Origin headers whether an HTTP request may go on, giving the refusal
 * text, or nullopt when it passes. Both entry points check Host first, so its refusal wins when
 * both headers are wrong. They differ in the Origin they accept: the very one the Host names, or
 * any loopback one. A request without an Origin passes on its Host alone.
 */
#include "platform/request_checks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <expected>

namespace corvanite {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The Host header in lower case when it names us, else the refusal.
std::expected<std::string, std::string> own_host(std::optional<std::string_view> host, std::uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  // A missing Host becomes the empty string, which matches neither name and so is refused.
  std::string given = host ? lower(*host) : std::string();
  if (given != "127.0.0.1" + suffix && given != "localhost" + suffix) {
    return std::unexpected("forbidden: the Host header must be 127.0.0.1" + suffix + " or localhost" + suffix);
  }
  return given;
}

constexpr std::string_view kForeignOrigin = "forbidden: requests from other origins are refused";

// "http[s]://<loopback host>[:<digits>]" and nothing after it.
bool is_loopback_origin(std::string_view origin) {
  const std::string text = lower(origin);
  std::string_view rest = text;
  bool had_scheme = false;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (rest.starts_with(scheme)) {
      rest.remove_prefix(scheme.size());
      had_scheme = true;
      break;
    }
  }
  if (!had_scheme) return false;
  constexpr std::array<std::string_view, 3> kLoopbackHosts = {"127.0.0.1", "localhost", "[::1]"};
  for (std::string_view loopback : kLoopbackHosts) {
    if (!rest.starts_with(loopback)) continue;
    const std::string_view port = rest.substr(loopback.size());
    if (port.empty()) return true;
    // After localhost, ":5173" passes; ".example", from a longer name that only begins like ours,
    // and a lone ":" both fail.
    return port.size() > 1 && port.front() == ':' &&
           std::all_of(port.begin() + 1, port.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
  }
  return false;
}

}  // namespace

std::optional<std::string> refuse_host_or_origin(std::optional<std::string_view> host,
                                                 std::optional<std::string_view> origin,
                                                 std::uint16_t port) {
  const auto given_host = own_host(host, port);
  if (!given_host) return given_host.error();
  // The page's own origin is the one its Host names; "null" and every other origin are foreign.
  if (origin && lower(*origin) != "http://" + *given_host) return std::string(kForeignOrigin);
  return std::nullopt;
}

std::optional<std::string> refuse_host_or_foreign_origin(std::optional<std::string_view> host,
                                                         std::optional<std::string_view> origin,
                                                         std::uint16_t port) {
  const auto given_host = own_host(host, port);
  if (!given_host) return given_host.error();
  if (origin && !is_loopback_origin(*origin)) return std::string(kForeignOrigin);
  return std::nullopt;
}

}  // namespace corvanite
