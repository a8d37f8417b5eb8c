/*
 * Checks how an agent's live JSONL transcript under the home folder is merged into a gzipped
 * archive, and how cursors, slices and displayed lines are read from the two. The fixture's tests
 * write a live file, an archive or both for one fixed session, call the store and compare what it
 * returns or leaves on disk. The archive has precedence: its lines come first in a merge, its copy
 * of a repeated uuid is kept, and a slice reads it alone once it exists. The order of steps within
 * a test therefore matters, since an archive left by one step changes what the next one finds.
 */
#include "store/transcripts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "store/data_dir.h"
#include "store/prompt_mention.h"
#include "store/transcript_locator.h"
#include "support/test_environment.h"
#include "util/gzip.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProject = "proj";
constexpr const char* kSession = "sess-1";

class TranscriptTest : public ::testing::Test {
 protected:
  // The file is named after the session and the folder is free to vary, because the locator looks
  // through the folders under projects for that name.
  fs::path live_path(const std::string& folder = "-home-me-repo") const {
    return env_.home() / ".claude" / "projects" / folder / (std::string(kSession) + ".jsonl");
  }
  void write_live(const std::string& text) { testing::write_file(live_path(), text); }
  fs::path archive_path() const { return *transcript_path(kProject, kSession); }
  void write_archive(const std::string& text) { testing::write_file(archive_path(), *gzip_compress(text)); }
  std::string archive_text() const { return read_transcript_archive(kProject, kSession).value_or("<none>"); }

  testing::TestEnvironment env_;
};

// Both values are pasted into the JSON unescaped, so they must hold no quotes, backslashes or line
// breaks.
std::string line_with_uuid(const std::string& uuid, const std::string& text) {
  return R"({"uuid":")" + uuid + R"(","message":{"role":"user","content":")" + text + R"("}})";
}

TEST_F(TranscriptTest, LocatorFindsTheLiveFileInAnyProjectFolder) {
  EXPECT_EQ(find_agent_transcript(kSession), std::nullopt) << "no .claude folder";
  fs::create_directories(env_.home() / ".claude" / "projects" / "empty");
  EXPECT_EQ(find_agent_transcript(kSession), std::nullopt);
  write_live("{}");
  EXPECT_EQ(find_agent_transcript(kSession), live_path());
  // The session "." would have exactly this file name, "." + ".jsonl", so the empty answer below
  // comes from refusing the id and not from a missing file.
  testing::write_file(env_.home() / ".claude" / "projects" / "x" / "..jsonl", "{}");
  EXPECT_EQ(find_agent_transcript("."), std::nullopt);
  EXPECT_EQ(find_agent_transcript("../projects/-home-me-repo/sess-1"), std::nullopt);
  // The home folder is looked up at each call: a changed HOME takes effect at once, and the file
  // found above is no longer seen.
  env_.set("HOME", (env_.root() / "elsewhere").string());
  EXPECT_EQ(find_agent_transcript(kSession), std::nullopt);
}

// The live B is dropped because the archive already holds uuid b, while C and D are new and go to
// the end. Carriage returns, trailing spaces and blank lines of the live file do not reach the
// archive.
TEST_F(TranscriptTest, ArchiveMergesKeepingArchiveLinesFirst) {
  write_archive(line_with_uuid("a", "A") + "\n" + line_with_uuid("b", "archived B"));
  write_live(line_with_uuid("b", "live B") + "\n" + line_with_uuid("c", "C") + "\r\n\n   \n  " +
             line_with_uuid("d", "D") + "  \r\n");
  ASSERT_TRUE(archive_transcript(kProject, kSession));
  EXPECT_EQ(archive_text(), line_with_uuid("a", "A") + "\n" + line_with_uuid("b", "archived B") + "\n" +
                                line_with_uuid("c", "C") + "\n" + line_with_uuid("d", "D"));
  // Archiving again with the same live file changes nothing.
  ASSERT_TRUE(archive_transcript(kProject, kSession));
  // Four lines joined by three line breaks: the archive's text has no break at its end, and a
  // second merge adds none.
  EXPECT_EQ(archive_text().size(), (line_with_uuid("a", "A") + line_with_uuid("b", "archived B") +
                                    line_with_uuid("c", "C") + line_with_uuid("d", "D")).size() + 3);
}

TEST_F(TranscriptTest, LinesWithoutUuidAreDeduplicatedByText) {
  // Seven lines come down to four, in the order they first appear. A uuid that is a number does
  // not count as one, so the two {"uuid":5} lines are compared by their text as well.
  write_live("not json\nnot json\n{\"type\":\"x\"}\n{\"type\":\"y\"}\n{\"type\":\"x\"}\n{\"uuid\":5}\n{\"uuid\":5}");
  ASSERT_TRUE(archive_transcript(kProject, kSession));
  EXPECT_EQ(archive_text(), "not json\n{\"type\":\"x\"}\n{\"type\":\"y\"}\n{\"uuid\":5}");
}

TEST_F(TranscriptTest, ArchiveIsOneGzipMemberAtLevelSix) {
  write_live(line_with_uuid("a", "A"));
  ASSERT_TRUE(archive_transcript(kProject, kSession));
  const std::string bytes = testing::read_file(archive_path());
  // A gzip member has a header of 10 bytes and a trailer of 8, so anything shorter is no whole
  // member, and the bytes looked at below are sure to be there.
  ASSERT_GE(bytes.size(), 18u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x8b);
  EXPECT_EQ(bytes[2], 8) << "deflate";
  EXPECT_EQ(bytes[8], 0) << "extra flags of a level between the fastest and the best";
  for (const auto& entry : fs::directory_iterator(archive_path().parent_path())) {
    EXPECT_EQ(entry.path(), archive_path()) << "no temporary file left";
  }
}

// A session without a live file is a success that does nothing and does not even create the data
// folder. An id that steps out of its folder is an error instead, so a bad id is not mistaken for
// a missing transcript.
TEST_F(TranscriptTest, WithoutALiveFileNothingIsWritten) {
  ASSERT_TRUE(archive_transcript(kProject, kSession));
  EXPECT_FALSE(fs::exists(env_.data_dir()));
  const auto refused = archive_transcript(kProject, "../escape");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Error::Kind::Io);
}

// Two kinds of damage read as no archive: bytes that are not gzip, and sound gzip around text that
// is not UTF-8. The merge meets the second kind, starts from nothing and overwrites it, so damage
// does not block later archiving.
TEST_F(TranscriptTest, DamagedArchiveReadsAsNoneAndIsReplacedByTheMerge) {
  testing::write_file(archive_path(), "garbage");
  EXPECT_EQ(read_transcript_archive(kProject, kSession), std::nullopt);
  testing::write_file(archive_path(), *gzip_compress("bad \xFF utf-8"));
  EXPECT_EQ(read_transcript_archive(kProject, kSession), std::nullopt);
  write_live(line_with_uuid("a", "A"));
  ASSERT_TRUE(archive_transcript(kProject, kSession));
  EXPECT_EQ(archive_text(), line_with_uuid("a", "A"));
}

// One bad byte discounts the whole file, including the sound line before it: there is no cursor
// "a", and archiving succeeds without writing anything.
TEST_F(TranscriptTest, LiveFileThatIsNotUtf8CountsAsAbsent) {
  write_live(line_with_uuid("a", "A") + "\n\xFF");
  EXPECT_EQ(last_transcript_uuid(kSession), std::nullopt);
  ASSERT_TRUE(archive_transcript(kProject, kSession));
  EXPECT_FALSE(fs::exists(archive_path()));
}

TEST_F(TranscriptTest, LastUuidSkipsTrailingLinesThatAreNotJson) {
  EXPECT_EQ(last_transcript_uuid(kSession), std::nullopt);
  // Read from the end, the cut-off line is not JSON and {"uuid":7} is JSON whose uuid is no
  // string; both are passed over, which leaves x. The line w shows that the last usable uuid is
  // taken, not the first.
  write_live(line_with_uuid("w", "") + "\n" + line_with_uuid("x", "") + "\n{\"uuid\":7}\n{\"partial\":");
  EXPECT_EQ(last_transcript_uuid(kSession), "x");
  write_live("{\"no\":\"uuid\"}");
  EXPECT_EQ(last_transcript_uuid(kSession), std::nullopt);
}

TEST_F(TranscriptTest, RefreshArchivesOnlyWhenTheLiveFileIsNotOlder) {
  write_live(line_with_uuid("a", "A"));
  refresh_transcript_archive(kProject, kSession);
  EXPECT_EQ(archive_text(), line_with_uuid("a", "A")) << "no archive yet";

  write_live(line_with_uuid("a", "A") + "\n" + line_with_uuid("b", "B"));
  // The times are set by hand, as the two files are written too close together for their own times
  // to decide the outcome reliably.
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(live_path(), now);
  fs::last_write_time(archive_path(), now + std::chrono::seconds(10));
  refresh_transcript_archive(kProject, kSession);
  EXPECT_EQ(archive_text(), line_with_uuid("a", "A")) << "the archive is newer";

  // Equal times count as not older: a line written to the live file within the same clock tick as
  // the archive would otherwise be missed.
  fs::last_write_time(archive_path(), now);
  refresh_transcript_archive(kProject, kSession);
  EXPECT_EQ(archive_text(), line_with_uuid("a", "A") + "\n" + line_with_uuid("b", "B")) << "equal times archive";
}

// The live transcript is the agent's: what stands at its name that is no regular
// file (a link to a file the agent may not read, a named pipe, a folder), or lies
// behind a link on the way, is left out with a note, at once, and nothing of it
// reaches the archive, the cursor, a slice or the usage.
TEST_F(TranscriptTest, ALiveTranscriptThatIsNoRegularFileIsLeftOutWithANoteAtOnce) {
  // Stands outside the folders the agent's transcripts are looked for in, so its text could reach
  // the archive only through a followed link.
  const fs::path secret = env_.root() / "private" / "notes.jsonl";
  testing::write_file(secret, line_with_uuid("s", "the user's secret"));
  const fs::path folder = live_path().parent_path();
  fs::create_directories(folder);
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* said;  // in the note; none when nothing is found at all
  };
  // The pipe has no writer, so an ordinary blocking open for reading would wait on it without end.
  // The linked folder has to stay last: it renames the secret file, and a link to the old name
  // made after that would point at nothing.
  const Case cases[] = {
      {"a link", [&] { fs::create_symlink(secret, live_path()); }, "is a symbolic link, which is not followed"},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(live_path().c_str(), 0600), 0); }, "is a named pipe"},
      {"a folder", [&] { fs::create_directories(live_path()); }, "is a folder"},
      {"a linked folder", [&] {
         // The secret gets the session's own file name inside the link's target, so a search that
         // followed the linked folder would find it as the live transcript.
         fs::remove_all(folder);
         fs::create_symlink(secret.parent_path(), folder);
         fs::rename(secret, secret.parent_path() / live_path().filename());
       }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    // On a thread of its own, so that a read that waits fails the test instead of holding it.
    auto archived = std::async(std::launch::async, [] { return archive_transcript(kProject, kSession); });
    ASSERT_EQ(archived.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the archive waited";
    const auto notes = archived.get();
    ASSERT_TRUE(notes) << notes.error().message();
    // Behind a linked folder no transcript is found at all, so archiving succeeds with no notes,
    // just as for a session that has no live file.
    if (c.said) {
      ASSERT_EQ(notes->size(), 1u);
      EXPECT_THAT(notes->front(), ::testing::HasSubstr(live_path().string() + " " + c.said));
      EXPECT_THAT(notes->front(), ::testing::HasSubstr("left out of the archive"));
    } else {
      EXPECT_EQ(*notes, std::vector<std::string>{});
    }
    EXPECT_FALSE(fs::exists(archive_path()));
    EXPECT_EQ(last_transcript_uuid(kSession), std::nullopt);
    EXPECT_EQ(slice_transcript(kProject, kSession, std::nullopt, std::nullopt)->size(), 0u);
    refresh_transcript_archive(kProject, kSession);
    EXPECT_FALSE(fs::exists(archive_path()));
    // remove_all deletes a link itself and not what it points to, so the secret outlives the first
    // case and is still there for the last one.
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
}

// A sparse file of zeros: a number of bytes on disk, of any length as read.
void write_sparse(const fs::path& file, const std::string& head, std::uint64_t zeros, const std::string& tail) {
  testing::write_file(file, head);
  // Growing a file by resizing it makes the new part read as zeros without writing them, so even
  // the longest test file takes little disk where the file system keeps holes. The append below
  // then lands after the zeros.
  fs::resize_file(file, head.size() + zeros);
  std::ofstream(file, std::ios::app) << tail;
}

// What lies past the bounds is not read, and the notes say so: a line longer than
// kTranscriptLineBytes is passed over, and nothing past kTranscriptTextBytes is read.
TEST_F(TranscriptTest, WhatLiesPastTheBoundsIsLeftOutAndSaid) {
  // The zeros form one line of 16777216 + 1 bytes, a single byte past the bound. The lines around
  // it both survive, so reading goes on after the next line break.
  write_sparse(live_path(), line_with_uuid("a", "A") + "\n", kTranscriptLineBytes + 1, "\n" + line_with_uuid("b", "B"));
  auto notes = archive_transcript(kProject, kSession);
  ASSERT_TRUE(notes) << notes.error().message();
  EXPECT_EQ(archive_text(), line_with_uuid("a", "A") + "\n" + line_with_uuid("b", "B"));
  EXPECT_EQ(*notes, std::vector<std::string>{"1 line(s) of the live transcript longer than 16777216 bytes were left out"});
  EXPECT_EQ(last_transcript_uuid(kSession), "b");

  // Without this the merge would keep line b from the archive just written, and the comparison
  // below would fail.
  fs::remove(archive_path());
  // Line a and the zeros together already exceed 268435456 bytes, so line c lies past the bound
  // and neither the archive nor the cursor sees it. The note about that bound comes last of the
  // two.
  write_sparse(live_path(), line_with_uuid("a", "A") + "\n", kTranscriptTextBytes, "\n" + line_with_uuid("c", "C"));
  notes = archive_transcript(kProject, kSession);
  ASSERT_TRUE(notes) << notes.error().message();
  EXPECT_EQ(archive_text(), line_with_uuid("a", "A"));
  ASSERT_EQ(notes->size(), 2u) << ::testing::PrintToString(*notes);
  EXPECT_THAT(notes->back(), ::testing::HasSubstr("past 268435456 bytes or 1000000 lines was left out"));
  EXPECT_EQ(last_transcript_uuid(kSession), "a");
  // Deflate shrinks zeros about a thousandfold at best, so 256 MiB of them would still take some
  // 260,000 bytes; a file this small shows that they were not stored.
  EXPECT_LT(fs::file_size(archive_path()), 1024u);
}

// An archive an earlier version wrote without bounds is never cut down: it stays as
// it is, and the note says that the live transcript was left out.
TEST_F(TranscriptTest, AnArchiveBeyondTheBoundsStaysAsItIs) {
  const std::string long_line = "\"" + std::string(kTranscriptLineBytes, 'x') + "\"";
  write_archive(line_with_uuid("a", "A") + "\n" + long_line);
  const std::string before = testing::read_file(archive_path());
  write_live(line_with_uuid("b", "B"));
  const auto notes = archive_transcript(kProject, kSession);
  ASSERT_TRUE(notes) << notes.error().message();
  ASSERT_EQ(notes->size(), 1u);
  EXPECT_THAT(notes->front(), ::testing::HasSubstr("it stays as it is, without the live transcript"));
  EXPECT_EQ(testing::read_file(archive_path()), before);
}

TEST(TranscriptLineTest, ParsesDisplayedEntries) {
  struct Case {
    std::string line;
    std::optional<TranscriptLine> entry;
  };
  // Parts of a message are joined by line breaks; parts of other types, a text part without text
  // and a bare 7 add nothing. A role that is no string gives way to the type, and with neither the
  // role is "unknown". Any valid JSON gives an entry, even a plain 5, while a blank or cut-off
  // line gives none.
  const Case cases[] = {
      {R"({"uuid":"u","timestamp":"t","type":"assistant","message":{"role":"assistant","content":[)"
       R"({"type":"text","text":"Hi"},{"type":"tool_use","name":"Bash"},{"type":"tool_result"},)"
       R"({"type":"image"},{"type":"text"},7]}})",
       TranscriptLine{"u", "assistant", "Hi\n[tool: Bash]\n[tool result]", "t"}},
      {R"({"message":{"content":[{"type":"tool_use","name":3}]}})", TranscriptLine{{}, "unknown", "[tool: tool]", {}}},
      {R"({"type":"summary","summary":"x"})", TranscriptLine{{}, "summary", "", {}}},
      {R"({"type":"user","message":{"role":7,"content":"plain"}})", TranscriptLine{{}, "user", "plain", {}}},
      {R"({"message":{"role":"user","content":{"x":1}},"uuid":9})", TranscriptLine{{}, "user", "", {}}},
      {R"({"message":{"content":[]}})", TranscriptLine{{}, "unknown", "", {}}},
      {"5", TranscriptLine{{}, "unknown", "", {}}},
      {"  \t ", std::nullopt},
      {"{\"uuid\":", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_transcript_line(c.line), c.entry) << c.line;
  }
}

// The text with every `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // The search goes on after the inserted text, so `to` may itself contain `from`, as it does
  // where "/elsewhere" is put behind the filename key below. `from` must not be empty, since an
  // empty text is found at every position.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Lines of a real transcript of a launch with a prompt: the message mentioning the
// prompt's file, the agent's attachment of the file, and the agent's reply.
std::vector<std::string> launch_prompt_lines() {
  std::vector<std::string> lines;
  std::istringstream text(
      testing::read_file(fs::path(CORVANITE_SOURCE_DIR) / "tests/support/transcripts/launch_prompt.jsonl"));
  // getline drops the line breaks, so a test that writes these lines back has to put them in
  // again.
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

TEST_F(TranscriptTest, AMessageMentioningThePromptFileShowsThePromptTheAgentAttached) {
  const std::vector<std::string> lines = launch_prompt_lines();
  ASSERT_EQ(lines.size(), 3u);
  const std::string& mention = lines[0];
  const std::string& attachment = lines[1];
  const std::string& reply = lines[2];
  // Parsed by itself, the line shows only its mention of the file. This is the text the fallbacks
  // at the end expect to see again.
  const std::string mention_text = parse_transcript_line(mention)->text;
  ASSERT_TRUE(mentioned_prompt_file(mention_text)) << mention_text;
  // Has to stay in step with the first line of launch_prompt.jsonl.
  const std::string mention_uuid = "a757d016-ca84-4457-9927-135f5d5c4d20";

  write_live(mention + "\n" + attachment + "\n" + reply + "\n");
  const auto slice = slice_transcript(kProject, kSession, std::nullopt, std::nullopt);
  ASSERT_EQ(slice->size(), 3u);
  const TranscriptLine& prompt = (*slice)[0];
  EXPECT_EQ(prompt.uuid, mention_uuid);
  EXPECT_EQ(prompt.role, "user");
  EXPECT_THAT(prompt.text, ::testing::StartsWith("You are working on task APP-1: \"Capture the transcript\".\n\n"
                                                 "Description:\nLine one of the description.\nLine \"two\" here.\n"));
  EXPECT_THAT(prompt.text, ::testing::EndsWith("that happens when a human merges your work."));
  EXPECT_EQ((*slice)[1].role, "attachment");
  EXPECT_EQ((*slice)[1].text, "") << "the prompt is shown once";
  EXPECT_EQ((*slice)[2].text, "Done.");
  // A slice that ends at the message still shows the prompt attached after it.
  EXPECT_EQ(slice_transcript(kProject, kSession, std::nullopt, mention_uuid)->at(0).text, prompt.text);

  // A resumed launch mentions a prompt file of its own, in a folder of its own.
  const auto relaunched = [](const std::string& line) {
    // The inner replacement gives the copy another prompt file, the outer one another message
    // uuid.
    return replaced(replaced(line, "78ee2bce-1482-4111-b84e-a855406ac32d", "5d0e4f1a-0000-4000-8000-000000000002"),
                    "a757d016", "b757d016");
  };
  // The second attachment gets a different text, so that the check on entry 3 fails if the message
  // is paired with the first attachment rather than with that of its own file.
  write_live(mention + "\n" + attachment + "\n" + reply + "\n" + relaunched(mention) + "\n" +
             replaced(relaunched(attachment), "You are working on", "Go on with"));
  const auto resumed = slice_transcript(kProject, kSession, std::nullopt, std::nullopt);
  ASSERT_EQ(resumed->size(), 5u);
  EXPECT_EQ((*resumed)[0].text, prompt.text);
  EXPECT_EQ((*resumed)[3].text, replaced(prompt.text, "You are working on", "Go on with"));

  // Without the attachment of the mentioned file, the message shows as it is.
  const std::string other_file = replaced(attachment, "\"filename\":\"", "\"filename\":\"/elsewhere");
  // In turn: no attachment at all, an attachment of another file, the right attachment but before
  // the message, and a message that mentions no file. Each leaves the message its own text.
  const struct {
    std::string text;
    std::string shown;
  } fallbacks[] = {
      {mention + "\n" + reply, mention_text},
      {mention + "\n" + other_file, mention_text},
      {attachment + "\n" + mention, mention_text},
      {line_with_uuid("m1", "Read it") + "\n" + attachment, "Read it"},
  };
  for (const auto& fallback : fallbacks) {
    write_live(fallback.text);
    const auto entries = slice_transcript(kProject, kSession, std::nullopt, std::nullopt);
    // Looked up by role and not by position, because in the third case the attachment comes first.
    const auto shown = std::find_if(entries->begin(), entries->end(),
                                    [](const TranscriptLine& entry) { return entry.role == "user"; });
    ASSERT_NE(shown, entries->end()) << fallback.text;
    EXPECT_EQ(shown->text, fallback.shown) << fallback.text;
  }
}

// The start cursor is left out and the end cursor taken in, so u2 to u4 gives u3 and u4. An end at
// or before the start gives nothing. An unknown start counts as the beginning and an unknown end
// as the end of the transcript.
TEST_F(TranscriptTest, SlicesBetweenCursors) {
  std::string text = "not json\n";
  for (int i = 1; i <= 5; ++i) text += line_with_uuid("u" + std::to_string(i), "t" + std::to_string(i)) + "\n";
  write_live(text);
  const auto uuids = [&](std::optional<std::string_view> from, std::optional<std::string_view> to) {
    std::vector<std::string> out;
    const auto slice = slice_transcript(kProject, kSession, from, to);
    // The uuid is read without a check, which holds because the line that is not JSON yields no
    // entry and the others all have one.
    for (const TranscriptLine& entry : *slice) out.push_back(*entry.uuid);
    return out;
  };
  using List = std::vector<std::string>;
  EXPECT_EQ(uuids("u2", "u4"), (List{"u3", "u4"}));
  EXPECT_EQ(uuids("u4", "u2"), List{});
  EXPECT_EQ(uuids("u4", "u4"), List{});
  EXPECT_EQ(uuids("unknown", "u2"), (List{"u1", "u2"}));
  EXPECT_EQ(uuids("u3", "unknown"), (List{"u4", "u5"}));
  EXPECT_EQ(uuids(std::nullopt, std::nullopt), (List{"u1", "u2", "u3", "u4", "u5"}));

  // Once an archive exists it is read, even when the live file has newer lines.
  write_archive(line_with_uuid("u1", "archived"));
  EXPECT_EQ(uuids(std::nullopt, std::nullopt), List{"u1"});
  // A session with neither file gives an empty slice, not an error.
  EXPECT_EQ(slice_transcript(kProject, "no-such-session", std::nullopt, std::nullopt)->size(), 0u);
}

}  // namespace
}  // namespace corvanite
