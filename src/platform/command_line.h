// The process's command line: the window by default, `--serve [--port N]` for the
// browser host, `--version`. Pure parsing, safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace corvanite {

inline constexpr std::uint16_t kDefaultServePort = 47615;

struct CommandLine {
  enum class Mode { kWindow, kServe, kVersion };
  Mode mode = Mode::kWindow;
  std::uint16_t port = kDefaultServePort;  // the browser host's port; 0 picks a free one
};

inline constexpr std::string_view kUsage = "usage: corvanite [--serve [--port N]] [--version]";

// The arguments after the program name; the error names the argument at fault.
std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args);

}  // namespace corvanite
