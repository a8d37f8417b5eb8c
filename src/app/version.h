// The program's version, shown by `corvanite --version`.
#pragma once

#include <string_view>

namespace corvanite {

inline constexpr std::string_view kVersion = "0.1.0";

}  // namespace corvanite
