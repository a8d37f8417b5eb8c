// The standard reason phrases of HTTP status codes, for error texts that name a
// status the way people read it ("401 Unauthorized"). Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

// The registered reason phrase of `status`, or none for a code without one.
std::optional<std::string_view> http_reason_phrase(long status);

// The code followed by a blank and its phrase, or by "<unknown status code>".
std::string describe_http_status(long status);

}  // namespace corvanite
