// Random identifiers: project, task, event, label, session and token ids.
// Safe to call from any thread.
#pragma once

#include <string>

namespace corvanite {

// A new random version-4 UUID as 36 lower-case hyphenated characters.
std::string new_uuid();

}  // namespace corvanite
