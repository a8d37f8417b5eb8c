/*
 * Generates agent transcripts as JSON lines and writes them where a test's home folder should hold
 * them. One random generator, started from the seed, decides the kind of each record, the size of
 * tool results and the token counts, so adding or moving a draw changes the text that follows it.
 */
#include "support/transcript_fixture.h"

#include <random>

#include "support/test_environment.h"

namespace corvanite::testing {
namespace {

// Indexed by n % 3 below, so the divisor has to change with the number of entries.
const char* const kModels[] = {"claude-sonnet-4-5", "claude-opus-4-1", "claude-haiku-4-5"};

// A block of source text as a JSON string body: escaped quotes, tabs and line feeds.
std::string code_block(std::mt19937& random, std::size_t approx_size) {
  static const char* const kLines[] = {
      "#include <vector>\\n",
      "int main(int argc, char** argv) {\\n",
      "\\treturn run(argc, argv, \\\"default\\\");\\n",
      "  // caf\u00e9: r\u00e9sum\u00e9 of the \u2192 change\\n",
      "  for (auto& item : items) { total += item.size(); }\\n",
      "}\\n",
      "    if (!status.ok()) return status; \\\\ escaped\\n",
  };
  std::string out;
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kLines) - 1);
  while (out.size() < approx_size) out += kLines[pick(random)];
  // Whole entries are appended, so no escape is cut in half; the result may exceed approx_size by
  // part of an entry.
  return out;
}

}  // namespace

std::string make_transcript_text(std::size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<std::size_t> result_size(200, 12000);
  std::uniform_int_distribution<int> tokens(1, 5000);
  std::string out;
  // The last record starts below `bytes` and runs past it; the extra room covers the largest tool
  // result, a little over 12000 bytes, with its surrounding JSON.
  out.reserve(bytes + 16384);
  // Size is checked between records, so the text ends with a complete line; 0 bytes gives an empty
  // text.
  for (std::size_t n = 0; out.size() < bytes; ++n) {
    // Seed 2 and record 5 give an id ending in 1000200000005.
    const std::string uuid = "00000000-0000-4000-8000-" + std::to_string(1000000000000 + seed * 100000000 + n);
    const std::string head = R"({"parentUuid":null,"isSidechain":false,"userType":"external","cwd":"/home/me/repo",)"
                             R"("sessionId":"s","version":"1.0.0","gitBranch":"main","uuid":")" + uuid +
                             R"(","timestamp":"2025-01-01T00:00:00.000Z",)";
    // Of the ten values, 0 to 3 give a tool result, 4 to 8 an assistant reply and 9 a prompt.
    const int k = kind(random);
    if (k < 4) {
      out += head + R"("type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_)" +
             std::to_string(n) + R"(","type":"tool_result","content":")" + code_block(random, result_size(random)) +
             R"(","is_error":false}]}})";
    } else if (k < 9) {
      out += head + R"("type":"assistant","message":{"id":"msg_)" + std::to_string(seed) + "_" + std::to_string(n) +
             R"(","type":"message","role":"assistant","model":")" + kModels[n % 3] +
             R"(","content":[{"type":"text","text":"Let me look at the file \u00e9 first."},)"
             R"({"type":"tool_use","id":"toolu_1","name":"Read","input":{"file_path":"/home/me/repo/src/main.cc",)"
             R"("limit":200}}],"stop_reason":null,"usage":{"input_tokens":)" + std::to_string(tokens(random)) +
             R"(,"cache_creation_input_tokens":)" + std::to_string(tokens(random)) +
             R"(,"cache_read_input_tokens":)" + std::to_string(tokens(random)) + R"(,"output_tokens":)" +
             std::to_string(tokens(random)) + R"(,"service_tier":"standard"}}})";
    } else {
      // Content is a plain string here and an array in the other records, so a reader has to
      // handle both shapes.
      out += head + R"("type":"user","message":{"role":"user","content":"Please fix the failing test in )"
                    R"(src/main.cc and explain why it failed."}})";
    }
    out += '\n';
  }
  return out;
}

std::filesystem::path write_live_transcript(const std::filesystem::path& home, const std::string& session_id,
                                            const std::string& text) {
  // The folder name is the records' cwd, /home/me/repo, with its slashes turned into dashes;
  // change the two together.
  const std::filesystem::path path = home / ".claude" / "projects" / "-home-me-repo" / (session_id + ".jsonl");
  write_file(path, text);
  return path;
}

}  // namespace corvanite::testing
