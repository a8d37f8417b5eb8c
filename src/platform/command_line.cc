/*
 * Reads the arguments in one pass from left to right and gives up at the first it can't accept.
 * Whether a port fits the mode is checked only after the pass, so --port may stand before --serve.
 */
#include "platform/command_line.h"

#include <charconv>

namespace corvanite {
namespace {

std::expected<std::uint16_t, std::string> parse_port(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "80x" fails the end check.
  // `value` is wider than 16 bits, so 65536 is refused here and never wraps to 0 in the cast.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535) {
    return std::unexpected("invalid port: " + std::string(text) + " (expected a number from 0 to 65535)");
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args) {
  CommandLine line;
  bool port_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--version") {
      line.mode = CommandLine::Mode::kVersion;
    } else if (arg == "--serve") {
      // --version wins in either order: a later --serve leaves it standing.
      if (line.mode != CommandLine::Mode::kVersion) line.mode = CommandLine::Mode::kServe;
    } else if (arg == "--port" || arg.starts_with("--port=")) {
      std::string_view value;
      if (arg == "--port") {
        if (i + 1 == args.size()) return std::unexpected(std::string("--port needs a number"));
        value = args[++i];
      } else {
        value = arg.substr(7);
      }
      auto port = parse_port(value);
      if (!port) return std::unexpected(port.error());
      line.port = *port;
      port_given = true;
    } else {
      return std::unexpected("unknown argument: " + std::string(arg));
    }
  }
  // With --version a valid port is accepted and has no effect.
  if (port_given && line.mode == CommandLine::Mode::kWindow) {
    return std::unexpected(std::string("--port is only used with --serve"));
  }
  return line;
}

}  // namespace corvanite
