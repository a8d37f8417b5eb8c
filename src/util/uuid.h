// Random identifiers: project, task, event, label, session and token ids.
// Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace corvanite {

// A new random version-4 UUID as 36 lower-case hyphenated characters.
std::string new_uuid();

// Whether the text is a UUID in that form: 32 hex digits (of either case) in groups
// of 8, 4, 4, 4 and 12 joined by hyphens.
bool is_uuid(std::string_view text);

}  // namespace corvanite
