// Lone UTF-16 surrogate escapes in JSON text that another program wrote (the agent's
// output lines): "\ud800" without its trailing half, or a trailing half alone, is
// what a JavaScript program writes for half a character, but it stands for no
// character, and a strict reader refuses the whole line for it. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

// The text with every lone surrogate escape inside its strings written "\ufffd"
// (U+FFFD), everything else as it was; none when there is none, so that the text
// can be used as it is.
std::optional<std::string> replace_lone_surrogate_escapes(std::string_view json_text);

}  // namespace corvanite
