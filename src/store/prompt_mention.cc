#include "store/prompt_mention.h"

namespace corvanite {
namespace {

constexpr std::string_view kBefore = "Follow the instructions in @\"";
constexpr std::string_view kAfter = "\".";

}  // namespace

std::string prompt_file_message(const std::filesystem::path& prompt_file) {
  return std::string(kBefore) + prompt_file.string() + std::string(kAfter);
}

std::optional<std::string> mentioned_prompt_file(std::string_view message) {
  if (message.size() <= kBefore.size() + kAfter.size() || !message.starts_with(kBefore) ||
      !message.ends_with(kAfter)) {
    return std::nullopt;
  }
  const std::string_view file = message.substr(kBefore.size(), message.size() - kBefore.size() - kAfter.size());
  // A mention ends at the first quote: the launch never mentions a path that holds one.
  if (file.find('"') != std::string_view::npos) return std::nullopt;
  return std::string(file);
}

}  // namespace corvanite
