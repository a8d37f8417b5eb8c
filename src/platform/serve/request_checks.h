// The checks every request to the browser host passes before it touches anything:
// the Host header must name the loopback address or localhost with our port (so a
// page on another name cannot reach us by rebinding DNS), and an Origin, when sent,
// must be the page's own. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

// Why a request is refused with 403, or nothing when its Host and Origin are ours.
// host and origin are the header values, absent when the request has none.
std::optional<std::string> refuse_host_or_origin(std::optional<std::string_view> host,
                                                 std::optional<std::string_view> origin,
                                                 std::uint16_t port);

}  // namespace corvanite
