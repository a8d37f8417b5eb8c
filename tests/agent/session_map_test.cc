/*
 * Exercises the map of running sessions, the buffer of retained output and the reader loop with
 * fakes in place of processes and terminals. Sessions are put into one map under their task's id,
 * and the commands find them there; the fakes count their kills in a shared counter, which shows
 * whether a session that left the map was also ended. One test holds a write open on a second
 * thread to prove that other commands still get through. The reader test follows scripted bytes
 * into both the emitted events and the buffer, up to the exit event that closes the stream.
 */
#include "agent/session_map.h"
#include "agent/terminal_session.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <latch>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/session_lookup.h"
#include "agent_test_support.h"

namespace corvanite {
namespace {

using ::testing::UnorderedElementsAre;
using testing::WaitableEmitter;

// A session without a terminal whose kills are counted.
class CountedSession : public AgentSession {
 public:
  // The counter is shared and not a plain member because the map owns the session and may destroy
  // it before the test reads the count. It is atomic because one test kills from another thread.
  CountedSession(std::string id, std::shared_ptr<std::atomic<int>> kills) : id_(std::move(id)), kills_(std::move(kills)) {}
  const std::string& session_id() const override { return id_; }
  void kill_and_reap() override { ++*kills_; }

 private:
  std::string id_;
  std::shared_ptr<std::atomic<int>> kills_;
};

class SessionMapTest : public ::testing::Test {
 protected:
  // The map takes ownership, so a test reaches the session afterwards through its task id.
  void add(const std::string& task_id, const std::string& session_id) {
    insert_session(sessions_, task_id, std::make_unique<CountedSession>(session_id, kills_));
  }
  SessionMap sessions_;
  std::shared_ptr<std::atomic<int>> kills_ = std::make_shared<std::atomic<int>>(0);
};

TEST_F(SessionMapTest, ATaskWithoutSessionHasNothingToShowResizeOrEnd) {
  EXPECT_EQ(session_output(sessions_, "t1"), "");
  // Resizing a task that has no session counts as success and its output is simply empty. Input is
  // the one request here that fails, with a message that names the task.
  EXPECT_TRUE(session_resize(sessions_, "t1", 30, 100));
  const auto typed = session_input(sessions_, "t1", "ls\n");
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().message(), "no running session for t1");
  EXPECT_EQ(kill_session(sessions_, "t1"), std::nullopt);
  EXPECT_EQ(forget_session(sessions_, "t1"), std::nullopt);
  EXPECT_TRUE(stop_all_sessions(sessions_).empty());
}

TEST_F(SessionMapTest, KillEndsTheProcessAndForgetDoesNot) {
  add("t1", "s1");
  add("t2", "s2");
  EXPECT_EQ(kill_session(sessions_, "t1"), "s1");
  EXPECT_EQ(kills_->load(), 1);
  // Both calls take the session out of the map and return its id. The unchanged count is the
  // difference between them: forgetting suits a process that has already ended.
  EXPECT_EQ(forget_session(sessions_, "t2"), "s2");
  EXPECT_EQ(kills_->load(), 1);
  EXPECT_FALSE(is_session_running(sessions_, "t1"));
  EXPECT_FALSE(is_session_running(sessions_, "t2"));
}

TEST_F(SessionMapTest, StopAllKillsEverySessionAndEmptiesTheMap) {
  add("t1", "s1");
  add("t2", "s2");
  add("t3", "s3");
  EXPECT_THAT(stop_all_sessions(sessions_),
              UnorderedElementsAre(StoppedSession{"t1", "s1"}, StoppedSession{"t2", "s2"}, StoppedSession{"t3", "s3"}));
  EXPECT_EQ(kills_->load(), 3);
  EXPECT_TRUE(sessions_.lock()->empty());
}

TEST_F(SessionMapTest, ASecondSessionForATaskReplacesTheFirstWithoutKillingIt) {
  add("t1", "old");
  add("t1", "new");
  // Replacing drops the old session without ending its process, so a caller that wants the process
  // gone has to kill it before inserting the new one.
  EXPECT_EQ(kills_->load(), 0);
  EXPECT_EQ(sessions_.lock()->size(), 1u);
  EXPECT_EQ(kill_session(sessions_, "t1"), "new");
}

// Input that stays in its write until the test lets it go, like an agent that has
// stopped reading.
class StuckInput : public SessionInput {
 public:
  // Announces that the write has begun before it blocks, so a test can wait for that moment
  // instead of sleeping.
  Result<void> write(std::string_view) override {
    entered.count_down();
    released.wait();
    return {};
  }
  // A latch cannot be reset, and counting below zero is undefined, so one StuckInput serves a
  // single write.
  std::latch entered{1};
  std::latch released{1};
};

class SessionWithInput : public CountedSession {
 public:
  SessionWithInput(std::shared_ptr<SessionInput> input, std::shared_ptr<std::atomic<int>> kills)
      : CountedSession("stuck", std::move(kills)), input_(std::move(input)) {}
  // Returned as a shared pointer, so a write under way keeps the input alive after the session has
  // been removed from the map.
  std::shared_ptr<SessionInput> input() override { return input_; }

 private:
  std::shared_ptr<SessionInput> input_;
};

TEST_F(SessionMapTest, AWriteThatWaitsHoldsUpNoOtherCommand) {
  auto stuck = std::make_shared<StuckInput>();
  insert_session(sessions_, "t1", std::make_unique<SessionWithInput>(stuck, kills_));
  add("t2", "s2");
  auto typing = std::async(std::launch::async, [&] { return session_input(sessions_, "t1", "x"); });
  // The other commands start once the write is known to be stuck; without this they might run
  // ahead of it and prove nothing.
  stuck->entered.wait();
  auto others = std::async(std::launch::async, [&] {
    // The kill stands last in the chain because it removes t1, whose presence is checked just
    // before it. It also has to work while t1's own write is still blocked.
    return session_input(sessions_, "t2", "y").has_value() && session_resize(sessions_, "t2", 10, 10).has_value() &&
           session_output(sessions_, "t2").empty() && is_session_running(sessions_, "t1") &&
           kill_session(sessions_, "t1") == "stuck";
  });
  const bool answered = others.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // The write is released before the assertion. A failed assertion returns from the test, and the
  // futures' destructors would then wait for threads that nothing could free any more.
  stuck->released.count_down();
  ASSERT_TRUE(answered) << "the other commands waited for the stuck write";
  EXPECT_TRUE(others.get());
  EXPECT_TRUE(typing.get());  // the write ends on its own, after its session was removed
}

TEST(SessionOutputBufferTest, KeepsTheNewestBytesUpToTheCap) {
  const struct {
    std::size_t printed;
    std::size_t kept;
  } cases[] = {{300'000, kRetainedOutputBytes}, {kRetainedOutputBytes, kRetainedOutputBytes}, {5, 5}};
  // Covers a text over the cap, one exactly at it and one below it. With 5 bytes printed and 5
  // kept the expected text starts at 0; with 300,000 it starts at 300,000 minus the cap.
  for (const auto& c : cases) {
    SessionOutputBuffer buffer;
    std::string printed;
    for (std::size_t i = 0; i < c.printed; ++i) printed += static_cast<char>('a' + i % 26);
    // In blocks as the reader appends them.
    for (std::size_t at = 0; at < printed.size(); at += kOutputReadBlockBytes) {
      buffer.append(std::string_view(printed).substr(at, kOutputReadBlockBytes));
    }
    EXPECT_EQ(buffer.text(), printed.substr(printed.size() - c.kept)) << c.printed << " bytes printed";
  }
}

// Hands out scripted reads, then the end of the stream or a failure.
class ScriptedSource : public ByteSource {
 public:
  ScriptedSource(std::deque<std::string> reads, bool fail_at_end) : reads_(std::move(reads)), fail_(fail_at_end) {}
  // Zero stands for the end of the stream, an error for a failed read. A scripted text must fit
  // into the reader's buffer, as it is copied in one piece.
  std::expected<std::size_t, std::string> read(std::span<char> buffer) override {
    if (reads_.empty()) return fail_ ? std::expected<std::size_t, std::string>(std::unexpected("Input/output error")) : 0;
    const std::string next = std::move(reads_.front());
    reads_.pop_front();
    std::copy(next.begin(), next.end(), buffer.begin());
    return next.size();
  }

 private:
  std::deque<std::string> reads_;
  bool fail_;
};

TEST(SessionReaderTest, SendsEachReadAsOneEventAndTheEndOnce) {
  // A clean end and a failed read must look the same from outside: one exit event with the same
  // reason.
  for (const bool fail_at_end : {false, true}) {
    auto emitter = std::make_shared<WaitableEmitter>();
    auto buffer = std::make_shared<SessionOutputBuffer>();
    // "é" split across two reads.
    run_session_reader(AppHandle(emitter), "t1",
                       std::make_unique<ScriptedSource>(std::deque<std::string>{"hello", "caf\xC3", "\xA9!"}, fail_at_end),
                       buffer, std::make_shared<StartupQuestionWatch>(nullptr));
    const auto sent = emitter->sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].payload, (nlohmann::json{{"taskId", "t1"}, {"data", "hello"}}));
    // C3 is the first byte of a two-byte character and A9 the second. Each read is turned into
    // text by itself, so each half becomes a replacement character in its own event.
    EXPECT_EQ(sent[1].payload["data"], "caf\uFFFD");
    EXPECT_EQ(sent[2].payload["data"], "\uFFFD!");
    EXPECT_EQ(sent[3].name, events::kSessionExit);
    EXPECT_EQ(sent[3].payload, (nlohmann::json{{"taskId", "t1"}, {"reason", "process exited"}}));
    // The buffer holds the raw bytes, so the two halves meet again there and the character comes
    // out whole.
    EXPECT_EQ(buffer->text(), "hellocaf\u00E9!");
  }
}

}  // namespace
}  // namespace corvanite
