// The browser host's access token: CORVANITE_SERVE_TOKEN when set and not empty,
// else 256 random bits in hexadecimal; and the checks of a request's token.
// Pure functions apart from reading the environment; safe from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace corvanite {

// The token for this run. Fails only when the system has no random bytes to give.
std::expected<std::string, std::string> make_serve_token();

// Whether an Authorization header value is "Bearer <token>" for this token; the
// token is compared in constant time.
bool bearer_matches(std::string_view authorization, std::string_view token);

// The token made safe for the fragment of the printed address.
std::string percent_encode(std::string_view text);

}  // namespace corvanite
