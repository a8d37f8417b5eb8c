// Commit ids that arrive from commands or stored events are checked before they
// reach git, so that a value such as "--output=x" can never be read as an option.
// Pure; safe from any thread.
#pragma once

#include <string_view>

#include "util/error.h"

namespace corvanite {

// Succeeds for 4 to 64 hexadecimal digits (either case); otherwise fails with
// "invalid commit id: {}" and the value as given.
Result<void> validate_commit_id(std::string_view sha);

// A whole object id as git writes it: 40 or 64 lower-case hexadecimal digits.
bool is_full_object_id(std::string_view text);

}  // namespace corvanite
