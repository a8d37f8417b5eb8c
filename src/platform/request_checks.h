// The checks every request to our loopback HTTP servers passes before it touches
// anything: the Host header must name the loopback address or localhost with our
// port (so a page on another name cannot reach us by rebinding DNS), and an Origin,
// when sent, must be one we trust. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

// Why a request is refused with 403, or nothing when its Host and Origin are ours.
// host and origin are the header values, absent when the request has none. The
// browser host trusts only the page's own origin, the one its Host names.
std::optional<std::string> refuse_host_or_origin(std::optional<std::string_view> host,
                                                 std::optional<std::string_view> origin,
                                                 std::uint16_t port);

// The same Host rule, with any loopback origin trusted: http or https on 127.0.0.1,
// localhost or [::1], with or without a port. The MCP server uses it; its agents
// send no Origin at all, local tools in a browser send their own page's.
std::optional<std::string> refuse_host_or_foreign_origin(std::optional<std::string_view> host,
                                                         std::optional<std::string_view> origin,
                                                         std::uint16_t port);

}  // namespace corvanite
