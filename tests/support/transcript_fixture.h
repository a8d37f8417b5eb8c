// Realistic agent transcripts for benchmarks and tests: JSON lines of user
// prompts, assistant replies with usage figures, tool calls and long tool results
// (escaped code, some text outside ASCII).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace corvanite::testing {

// About `bytes` of transcript text; the same seed gives the same text.
std::string make_transcript_text(std::size_t bytes, unsigned seed);

// Writes a live transcript where the agent keeps it under `home`; returns its path.
std::filesystem::path write_live_transcript(const std::filesystem::path& home, const std::string& session_id,
                                            const std::string& text);

}  // namespace corvanite::testing
