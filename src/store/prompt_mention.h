// The agent's first message of a launch given a prompt: a mention of the prompt's file
// (the prompt itself stays off its command line), which the agent reads and attaches
// to the message in its transcript. Pure functions, safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvanite {

std::string prompt_file_message(const std::filesystem::path& prompt_file);

// The file that a message of that form mentions; none for any other message.
std::optional<std::string> mentioned_prompt_file(std::string_view message);

}  // namespace corvanite
