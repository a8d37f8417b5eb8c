/*
 * Builds model-reply lines as JSON text and checks the usage read out of them: which replies
 * count, how odd figures and models are taken, what the tokens cost and how they add up. The plain
 * tests hand text or counts straight to the parser, the price table or the sum. The fixture's
 * tests write session files under a test home, live or as a gzip archive, and then ask for one
 * session or a whole task, so the same parsing is reached through file lookup.
 */
#include "store/usage.h"

#include <gtest/gtest.h>

#include "store/data_dir.h"
#include "support/test_environment.h"
#include "util/gzip.h"

namespace corvanite {
namespace {

// One transcript line of a model reply.
std::string reply(std::optional<std::string> id, std::optional<std::string> uuid, std::optional<std::string> model,
                  const std::string& usage) {
  // An absent id, uuid or model leaves its key out altogether, which differs from an empty string.
  // Nothing is escaped, and usage goes in raw, so a test can pass "null" or figures of the wrong
  // type.
  std::string message = "{";
  if (id) message += "\"id\":\"" + *id + "\",";
  if (model) message += "\"model\":\"" + *model + "\",";
  message += "\"usage\":" + usage + "}";
  std::string line = "{";
  if (uuid) line += "\"uuid\":\"" + *uuid + "\",";
  return line + "\"type\":\"assistant\",\"message\":" + message + "}";
}

std::string figures(int input, int output, int creation = 0, int read = 0) {
  return "{\"input_tokens\":" + std::to_string(input) + ",\"output_tokens\":" + std::to_string(output) +
         ",\"cache_creation_input_tokens\":" + std::to_string(creation) +
         ",\"cache_read_input_tokens\":" + std::to_string(read) + "}";
}

// The message id decides before the line's uuid: the second m1 line has a new uuid and larger
// figures, yet adds nothing. The uuid serves as the key when there is no id.
TEST(TranscriptUsage, RepliesCountOncePerMessageIdOrUuid) {
  const std::string text = reply("m1", "l1", "A", figures(10, 1)) + "\n" + reply("m1", "l2", "A", figures(99, 99)) +
                           "\n" + reply({}, "l3", "A", figures(5, 0)) + "\n" + reply({}, "l3", "A", figures(7, 0)) +
                           "\n" + reply({}, {}, "A", figures(1, 0)) + "\n" + reply({}, {}, "A", figures(1, 0)) +
                           "\n" + reply("l3", {}, "A", figures(1000, 0)) + "\n";
  const auto records = parse_transcript_usage(text);
  ASSERT_EQ(records.size(), 1u);
  // 10 (m1, first) + 5 (l3, first) + 1 + 1 (no key: both count); the message id "l3"
  // was already seen as a uuid: one set holds both kinds of key.
  EXPECT_EQ(records[0].tokens, (TokenCounts{17, 1, 0, 0}));
}

// A missing model becomes "unknown", while an empty one stays a model of its own. Reply c has a
// negative, a fraction-style, a quoted and a 2^64 figure, each read as 0, so X ends with just e's
// 1 and 2. X still comes before Y because c opened its record. A null usage gives Y zeros, but a
// message with no usage key gives Z no record.
TEST(TranscriptUsage, FiguresAndModelsByTheirRules) {
  const std::string text =
      reply("a", {}, {}, figures(3, 4, 5, 6)) + "\n" + reply("b", {}, "", figures(1, 1)) + "\n" +
      reply("c", {}, "X", R"({"input_tokens":-1,"output_tokens":2.0,"cache_creation_input_tokens":"7",)"
                          R"("cache_read_input_tokens":18446744073709551616})") +
      "\n" + reply("d", {}, "Y", "null") + "\n" + reply("e", {}, "X", figures(1, 2)) +
      "\nnot json\n{\"message\":{\"model\":\"Z\"}}\n{\"message\":\"text\",\"usage\":{}}\n";
  const auto records = parse_transcript_usage(text);
  const std::vector<UsageRecord> expected = {
      {"unknown", {3, 4, 5, 6}}, {"", {1, 1, 0, 0}}, {"X", {1, 2, 0, 0}}, {"Y", {0, 0, 0, 0}}};
  EXPECT_EQ(records, expected);
}

// Names match by substring in either case. The 5.0 for "haiku-opus" is the opus input price, so
// opus is tried before haiku. A name that matches nothing costs 3 + 15 = 18 for a million tokens
// in and out.
TEST(TranscriptUsage, CostFollowsThePriceTable) {
  struct Case {
    std::string model;
    TokenCounts tokens;
    double cost;
  };
  const Case cases[] = {
      {"claude-haiku-x", {1'000'000, 0, 0, 0}, 1.0},
      {"opus", {0, 0, 0, 1'000'000}, 0.5},
      {"sonnet", {0, 0, 1'000'000, 0}, 3.75},
      {"unknown", {1'000'000, 1'000'000, 0, 0}, 18.0},
      {"Claude-OPUS-x", {0, 1'000'000, 0, 0}, 25.0},
      {"haiku-opus", {1'000'000, 0, 0, 0}, 5.0},
      {"HAIKU", {0, 1'000'000, 0, 0}, 5.0},
      {"m", {0, 0, 0, 0}, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(usage_cost_usd(c.model, c.tokens), c.cost) << c.model;
  }
  // Exact comparison, so the order of the additions matters, and so does 3.0 * 0.1, which is not
  // the same double as 0.3.
  EXPECT_EQ(usage_cost_usd("x", {1, 1, 1, 1}), ((3.0 / 1e6 + 15.0 / 1e6) + 3.75 / 1e6) + (3.0 * 0.1) / 1e6);
}

class TaskUsageTest : public ::testing::Test {
 protected:
  // The folder is "repo" while the tests ask for projects "p" and "other-project": a live file is
  // found by its session name, not by the project id.
  void write_live(const std::string& session, const std::string& text) {
    testing::write_file(env_.home() / ".claude" / "projects" / "repo" / (session + ".jsonl"), text);
  }
  testing::TestEnvironment env_;
};

// s1 is read before s2 although it is passed second, which puts B ahead of A. The missing session
// and "../s1" add nothing. Id "1" occurs in both files and counts in both, so A gets 1,000,000
// twice, and at 3.0 per million that costs 6.0.
TEST_F(TaskUsageTest, ModelsInOrderOfFirstAppearanceOverSortedSessions) {
  write_live("s1", reply("1", {}, "B", figures(100, 10)) + "\n" + reply("2", {}, "A", figures(1'000'000, 0)));
  write_live("s2", reply("1", {}, "A", figures(1'000'000, 0)) + "\n" + reply("3", {}, "C-haiku", figures(0, 200)));
  const TaskUsage usage = task_usage_of_sessions("p", {"s2", "s1", "missing", "../s1"});
  ASSERT_EQ(usage.by_model.size(), 3u);
  EXPECT_EQ(usage.by_model[0].model, "B");
  EXPECT_EQ(usage.by_model[1].model, "A");
  EXPECT_EQ(usage.by_model[2].model, "C-haiku");
  EXPECT_EQ(usage.by_model[1].tokens.input, 2'000'000u) << "message ids repeat only within one session";
  EXPECT_DOUBLE_EQ(usage.by_model[1].cost_usd, 6.0);
  EXPECT_EQ(usage.tokens, (TokenCounts{2'000'100, 210, 0, 0}));
  EXPECT_DOUBLE_EQ(usage.total_cost_usd,
                   (0.0 + usage.by_model[0].cost_usd) + usage.by_model[1].cost_usd + usage.by_model[2].cost_usd);
}

// The archive holds one reply and the live file two, so the sum shows which was read: 1 from the
// archive under "p", 1 + 2 = 3 from the live file under a project that has no archive.
TEST_F(TaskUsageTest, ArchiveWinsOverTheLiveFile) {
  write_live("s1", reply("1", {}, "A", figures(1, 0)) + "\n" + reply("2", {}, "A", figures(2, 0)));
  testing::write_file(*transcript_path("p", "s1"), *gzip_compress(reply("1", {}, "A", figures(1, 0))));
  EXPECT_EQ(session_usage("p", "s1"), (std::vector<UsageRecord>{{"A", {1, 0, 0, 0}}}));
  EXPECT_EQ(session_usage("other-project", "s1"), (std::vector<UsageRecord>{{"A", {3, 0, 0, 0}}}));
}

// A live file of many buffers' worth is read in runs: the figures are those of the
// whole text, and a byte that is not UTF-8 far into it makes the file count as absent.
TEST_F(TaskUsageTest, ALargeLiveFileCountsWholeOrNotAtAll) {
  // At under 200 bytes a line this is over 15,000 lines, so the 5000 ids come round again far
  // apart. Repeats carry other figures (m0 has input 0 at first, then 5000 % 7 = 2), so forgetting
  // ids between runs would change the sums.
  std::string text;
  for (int i = 0; text.size() < 3 * 1024 * 1024; ++i) {
    text += reply("m" + std::to_string(i % 5000), {}, i % 2 ? "A" : "B", figures(i % 7, 1)) + "\r\n";
  }
  write_live("big", text);
  EXPECT_EQ(session_usage("p", "big"), parse_transcript_usage(text));
  EXPECT_EQ(session_usage("p", "big").size(), 2u);
  // \xC3 opens a two-byte UTF-8 sequence that the quote after it cannot complete. Good lines stand
  // on both sides, so a partial count would show up as a non-empty result.
  write_live("broken", text + "{\"message\":{\"usage\":{}},\"x\":\"\xC3\"}\n" + text);
  EXPECT_EQ(session_usage("p", "broken"), std::vector<UsageRecord>());
}

TEST_F(TaskUsageTest, NoSessionsGiveZeros) {
  const TaskUsage usage = task_usage_of_sessions("p", {});
  EXPECT_EQ(usage.tokens, TokenCounts{});
  EXPECT_EQ(usage.total_cost_usd, 0.0);
  EXPECT_TRUE(usage.by_model.empty());
}

// Each field saturates by itself: input stays at 2^64 - 1 while output still goes from 1 to 2.
TEST(TokenCountsTest, SumsSaturateInsteadOfWrapping) {
  TokenCounts sum{18446744073709551615ULL, 1, 0, 0};
  sum.add({1, 1, 0, 0});
  EXPECT_EQ(sum, (TokenCounts{18446744073709551615ULL, 2, 0, 0}));
}

}  // namespace
}  // namespace corvanite
