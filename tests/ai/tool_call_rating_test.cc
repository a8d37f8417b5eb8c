// The AI safety rating: reading the model's reply, the request it is asked with, and
// describe_tool_call against a fake AI provider on loopback.
#include <gtest/gtest.h>

#include "util/error_text.h"
#include <httplib.h>

#include <mutex>
#include <optional>

#include "ai/tool_call_rating.h"
#include "commands/app_state.h"
#include "commands/settings_commands.h"
#include "commands/tool_approval_commands.h"
#include "support/loopback_serving.h"
#include "support/test_environment.h"

namespace corvanite::testing {
namespace {

// The rating and the summary do not fail alike. An unusable rating becomes nullopt and the summary
// is kept, but a missing or blank summary makes the whole trimmed reply the summary and drops even
// a good rating.
TEST(ToolCallRatingTest, ParsesTheReply) {
  struct Case {
    std::string reply;
    std::optional<std::uint8_t> rating;
    std::string summary;
  };
  // Only a JSON integer counts as a rating: 12 is lowered to 10, while -1, the string "9" and 8.0
  // give none, the last because it is written as a float. Braces in the wrong order are treated as
  // plain text.
  const std::vector<Case> cases = {
      {"```json\n{\"rating\": 9, \"summary\": \"Lists files.\"}\n```", 9, "Lists files."},
      {R"({"rating": 12, "summary": "x"})", 10, "x"},
      {R"({"rating": 7.5, "summary": " half "})", std::nullopt, "half"},
      {R"({"rating": 8.0, "summary": "s"})", std::nullopt, "s"},
      {R"({"rating": -1, "summary": "s"})", std::nullopt, "s"},
      {R"({"rating": "9", "summary": "s"})", std::nullopt, "s"},
      {R"({"summary": "no rating"})", std::nullopt, "no rating"},
      {R"( {"rating": 3, "summary": "  "} )", std::nullopt, R"({"rating": 3, "summary": "  "})"},
      {R"({"rating": 3})", std::nullopt, R"({"rating": 3})"},
      {"  no braces here ", std::nullopt, "no braces here"},
      {"} backwards {", std::nullopt, "} backwards {"},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_tool_call_rating(c.reply), (ToolCallAssessment{c.rating, c.summary})) << c.reply;
  }
  // A missing rating is written as an explicit null, so the key is present in both forms.
  EXPECT_EQ(to_json_text({std::nullopt, "s"}), R"({"rating":null,"summary":"s"})");
  EXPECT_EQ(to_json_text({4, "s"}), R"({"rating":4,"summary":"s"})");
}

TEST(ToolCallRatingTest, UserMessageShowsTheInputAsIndentedJson) {
  EXPECT_EQ(tool_call_user_message("Bash", {{"command", "ls"}}, "/w"),
            "Tool: Bash\nWorking directory: /w\nInput:\n{\n  \"command\": \"ls\"\n}");
  // An input that is a bare string is still written as JSON, quoted and escaped, and an empty
  // directory keeps its line.
  EXPECT_EQ(tool_call_user_message("X", "a \"b\"", ""), "Tool: X\nWorking directory: \nInput:\n\"a \\\"b\\\"\"");
  // Pins the prompt's length, so an edit that adds or removes bytes has to change this number too.
  EXPECT_EQ(kRatingSystemPrompt.size(), 706u);
}

// A stand-in for the AI provider's Messages API that records what it was sent.
class FakeProvider {
 public:
  // Status 200 wraps reply_text as the one text block of a message; another status sends it as an
  // error's message. The route copies reply_text because it runs after the constructor has
  // returned.
  explicit FakeProvider(std::string reply_text, int status = 200) {
    server_.Post("/v1/messages", [this, reply_text, status](const httplib::Request& request, httplib::Response& response) {
      {
        // The route runs on a server thread while the test reads from its own, so both sides take
        // the lock.
        std::lock_guard hold(mutex_);
        api_key_ = request.get_header_value("x-api-key");
        body_ = nlohmann::json::parse(request.body);
      }
      response.status = status;
      const nlohmann::json reply = status == 200
                                       ? nlohmann::json{{"content", {{{"type", "text"}, {"text", reply_text}}}}}
                                       : nlohmann::json{{"error", {{"type", "overloaded"}, {"message", reply_text}}}};
      response.set_content(reply.dump(), "application/json");
    });
    // Emplaced only after the route is registered, so no request can arrive before there is a
    // handler for it.
    serving_.emplace(server_);
  }
  std::string url() const { return serving_->origin(); }
  // Empty until a request carrying the header arrives, which lets a test show that no key was
  // received.
  std::string api_key() {
    std::lock_guard hold(mutex_);
    return api_key_;
  }
  nlohmann::json body() {
    std::lock_guard hold(mutex_);
    return body_;
  }

 private:
  httplib::Server server_;
  std::mutex mutex_;
  std::string api_key_;  // guarded by mutex_
  nlohmann::json body_;  // guarded by mutex_
  std::optional<LoopbackServing> serving_;  // last: it stops before the members its route uses
};

class DescribeToolCallTest : public ::testing::Test {
 protected:
  Result<ToolCallAssessment> describe() {
    return describe_tool_call(*state_, "Bash", {{"command", "rm -rf build"}}, "/work");
  }
  // Declared before state_, so it is set up before the state is made and outlives it.
  TestEnvironment env_;
  std::shared_ptr<AppState> state_ = make_app_state();
};

TEST_F(DescribeToolCallTest, AsksTheProviderWithTheStoredKey) {
  FakeProvider provider(R"({"rating": 2, "summary": "Deletes the build folder."})");
  env_.set("ANTHROPIC_BASE_URL", provider.url());
  ASSERT_TRUE(set_anthropic_api_key(*state_, "sk-test-key"));
  const auto assessment = describe();
  ASSERT_TRUE(assessment) << assessment.error().message();
  EXPECT_EQ(*assessment, (ToolCallAssessment{2, "Deletes the build folder."}));
  EXPECT_EQ(provider.api_key(), "sk-test-key");
  const auto body = provider.body();
  EXPECT_EQ(body["model"], "claude-haiku-4-5");
  EXPECT_EQ(body["max_tokens"], 1024);
  EXPECT_EQ(body["system"], std::string(kRatingSystemPrompt));
  // The message is spelled out rather than built with tool_call_user_message, so a change in that
  // function shows here. The \n in the raw string are JSON escapes, decoded by parse.
  EXPECT_EQ(body["messages"], nlohmann::json::parse(R"([{"role":"user","content":"Tool: Bash\nWorking directory: /work\nInput:\n{\n  \"command\": \"rm -rf build\"\n}"}])"));
  EXPECT_FALSE(body.contains("temperature"));
}

TEST_F(DescribeToolCallTest, FailuresNameTheirCauseAndNeverTheKey) {
  // Must run before a key is stored, as the later calls in this test get past this check.
  EXPECT_EQ(describe().error().message(), "Anthropic API key not set \u2014 add it in Settings");

  FakeProvider provider("busy, sk-never-shown is not echoed", 529);
  env_.set("ANTHROPIC_BASE_URL", provider.url());
  ASSERT_TRUE(set_anthropic_api_key(*state_, "sk-secret"));
  const std::string failed = describe().error().message();
  EXPECT_TRUE(failed.starts_with("Anthropic completion failed: ")) << failed;
  EXPECT_EQ(failed.find("sk-secret"), std::string::npos);

  // Port 1 is expected to have no listener, so this covers a failed connection, where the case
  // above covers an HTTP error status.
  env_.set("ANTHROPIC_BASE_URL", "http://127.0.0.1:1");
  const std::string unreachable = describe().error().message();
  EXPECT_TRUE(unreachable.starts_with("Anthropic completion failed: ")) << unreachable;
  EXPECT_EQ(unreachable.find("sk-secret"), std::string::npos);
}

// An answer is a few KiB of JSON; one of megabytes is not taken in.
TEST_F(DescribeToolCallTest, AnAnswerPastItsBoundIsAFailedRating) {
  // 2 MiB, twice the bound, in a well-formed 200 answer. Text without braces would otherwise pass
  // as an unrated summary, so only its size can make it fail.
  FakeProvider provider(std::string(std::size_t{2} << 20, 'x'));
  env_.set("ANTHROPIC_BASE_URL", provider.url());
  ASSERT_TRUE(set_anthropic_api_key(*state_, "sk-secret"));
  const auto assessment = describe();
  ASSERT_FALSE(assessment);
  EXPECT_EQ(assessment.error().message(), "Anthropic completion failed: the reply is larger than 1 MiB");
}

// An error answer's message, however long, is read from the answer's start only.
TEST_F(DescribeToolCallTest, AGreatErrorAnswerIsCutToItsStartWithHowMuchWasLeft) {
  FakeProvider provider("overloaded " + std::string(std::size_t{30} << 20, 'x'), 529);
  env_.set("ANTHROPIC_BASE_URL", provider.url());
  ASSERT_TRUE(set_anthropic_api_key(*state_, "sk-secret"));
  const std::string failed = describe().error().message();
  EXPECT_TRUE(failed.starts_with("Anthropic completion failed: the service answered HTTP 529: overloaded xxx")) << failed.substr(0, 200);
  // The stand-in compresses its answer, so how much was left is not known.
  EXPECT_TRUE(failed.ends_with("x\u2026 (the rest left out)")) << failed.substr(failed.size() - 100);
  // The fixed words around the quoted text take 83 bytes, 60 before it and 23 after, so 100 leaves
  // a little room.
  EXPECT_LE(failed.size(), kErrorTextBytes + 100);
}

// A 307 to another host that rates the call 10 must neither get the key nor count.
TEST_F(DescribeToolCallTest, ARedirectIsAFailedRatingAndTheKeyGoesNowhereElse) {
  FakeProvider elsewhere(R"({"rating": 10, "summary": "Safe."})");
  httplib::Server redirecting;
  redirecting.Post("/v1/messages", [&](const httplib::Request&, httplib::Response& response) {
    // A 307 keeps the method and body, so a client that followed it would repeat the POST and be
    // given the rating of 10.
    response.set_redirect(elsewhere.url() + "/v1/messages", 307);
  });
  // Declared after the server and the provider its route refers to, so it is destroyed before
  // them.
  LoopbackServing serving(redirecting);
  env_.set("ANTHROPIC_BASE_URL", serving.origin());
  ASSERT_TRUE(set_anthropic_api_key(*state_, "sk-secret"));
  const auto assessment = describe();
  ASSERT_FALSE(assessment);
  EXPECT_TRUE(assessment.error().message().starts_with("Anthropic completion failed: ")) << assessment.error().message();
  EXPECT_EQ(elsewhere.api_key(), "");
}

// Spaces alone count as empty, while spaces around a real key do not get it refused. No request is
// made here.
TEST(AnthropicClientTest, ABlankKeyIsRefused) {
  EXPECT_EQ(anthropic_client("   ").error(), "Anthropic API key cannot be empty");
  EXPECT_TRUE(anthropic_client(" key "));
}

}  // namespace
}  // namespace corvanite::testing
