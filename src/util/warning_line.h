// Background problems that do not stop a command ("cleanup warning (task {}): {}"
// and the like) go to standard error as single lines; there is no log file.
// Safe from any thread: each line is written with one call.
#pragma once

#include <string_view>

namespace corvanite {

// Writes `line` and a line feed to standard error in one write.
void write_warning_line(std::string_view line);

}  // namespace corvanite
