// Opens an http, https, mailto or tel address with the system's default handler
// (GIO, which starts the handler from an argument vector, never through a shell).
// Main thread only.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace corvanite {

std::expected<void, std::string> open_with_system(std::string_view url);

}  // namespace corvanite
