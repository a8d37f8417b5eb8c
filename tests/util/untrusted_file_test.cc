// Files in a tree that someone else writes are read as data: from the folder the
// program trusts, no link followed anywhere on the way, no pipe waited on, nothing
// but a regular file within its bound; and what is removed there is only an empty
// file or folder, never through a link.
#include "util/untrusted_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <optional>

#include "support/temp_folder.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using Reason = FileRefusal::Reason;

class UntrustedFileTest : public ::testing::Test {
 protected:
  UntrustedFileTest() {
    testing::write_file(trusted() / "a" / "b.txt", "content");
    testing::write_file(trusted() / "big", std::string(11, 'x'));
    testing::write_file(outside() / "secret", "secret");
    fs::create_symlink(outside() / "secret", trusted() / "link_file");
    fs::create_symlink(outside(), trusted() / "link_dir");
    fs::create_directories(trusted() / "dir");
    EXPECT_EQ(::mkfifo((trusted() / "fifo").c_str(), 0600), 0);
    fs::create_symlink(trusted(), folder_.path() / "trusted_link");
  }
  fs::path trusted() const { return folder_.path() / "trusted"; }
  fs::path outside() const { return folder_.path() / "outside"; }

  testing::TempFolder folder_;
};

TEST_F(UntrustedFileTest, OnlyARegularFileReachedWithoutALinkIsRead) {
  struct Case {
    fs::path relative;
    std::optional<std::string> content;  // none: refused for `reason`
    Reason reason = Reason::Missing;
  };
  const Case cases[] = {
      {"a/b.txt", "content"},
      {"./a/b.txt", "content"},
      {"missing", std::nullopt, Reason::Missing},
      {"a/missing/b.txt", std::nullopt, Reason::Missing},
      {"link_file", std::nullopt, Reason::Link},
      {"link_dir/secret", std::nullopt, Reason::Link},
      {"fifo", std::nullopt, Reason::NotRegular},
      {"dir", std::nullopt, Reason::NotRegular},
      {"a/b.txt/c", std::nullopt, Reason::NotRegular},
      {"big", std::nullopt, Reason::TooLarge},
      {"../outside/secret", std::nullopt, Reason::Unreadable},
      {"", std::nullopt, Reason::Unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative.string());
    const auto read = read_untrusted_file({trusted(), c.relative}, 10);
    if (c.content) {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(*read, *c.content);
      continue;
    }
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().reason, c.reason) << read.error().message;
    // It names where on the way it was refused.
    EXPECT_EQ(read.error().message.rfind(trusted().string(), 0), 0u) << read.error().message;
  }
  // The trusted folder itself is opened as it is, a link included.
  EXPECT_EQ(read_untrusted_file({folder_.path() / "trusted_link", "a/b.txt"}, 10), "content");
  // A file of exactly the bound is read; the refusal's error is an Io error.
  EXPECT_EQ(read_untrusted_file({trusted(), "big"}, 11), std::string(11, 'x'));
  EXPECT_EQ(to_error(read_untrusted_file({trusted(), "link_file"}, 10).error()).kind(), Error::Kind::Io);
}

TEST_F(UntrustedFileTest, AnEntryExistsWhateverItIsButOnlyWithoutALinkOnTheWay) {
  for (const char* present : {"a/b.txt", "link_file", "fifo", "dir"}) {
    EXPECT_TRUE(untrusted_entry_exists({trusted(), present})) << present;
  }
  for (const char* absent : {"missing", "link_dir/secret", "../outside/secret"}) {
    EXPECT_FALSE(untrusted_entry_exists({trusted(), absent})) << absent;
  }
}

TEST_F(UntrustedFileTest, OnlyAnEmptyFileOrFolderIsRemovedAndNeverThroughALink) {
  testing::write_file(trusted() / "empty", "");
  fs::create_directories(trusted() / "empty_dir");
  testing::write_file(outside() / "empty", "");
  fs::create_symlink(outside() / "empty", trusted() / "link_to_empty");
  for (const char* removed : {"empty", "empty_dir"}) {
    EXPECT_TRUE(remove_if_empty({trusted(), removed})) << removed;
    EXPECT_FALSE(fs::exists(fs::symlink_status(trusted() / removed))) << removed;
  }
  for (const char* kept : {"a/b.txt", "a", "link_to_empty", "link_dir/empty", "fifo", "missing"}) {
    EXPECT_FALSE(remove_if_empty({trusted(), kept})) << kept;
  }
  EXPECT_TRUE(fs::exists(trusted() / "a" / "b.txt"));
  EXPECT_TRUE(fs::is_symlink(trusted() / "link_to_empty"));
  EXPECT_TRUE(fs::exists(outside() / "empty"));
}

// A held folder lists each entry as it is (a link as a link) up to a bound, and
// opens what is beneath it as open_untrusted_file does; a huge file gives its start.
TEST_F(UntrustedFileTest, AHeldFolderListsItsEntriesAsTheyAreAndOpensNothingThroughALink) {
  const auto folder = UntrustedFolder::open_trusted(folder_.path() / "trusted_link");
  ASSERT_TRUE(folder) << folder.error().message;
  const auto listing = folder->list(100);
  ASSERT_TRUE(listing);
  std::map<std::string, FolderEntry::Kind> kinds;
  for (const FolderEntry& entry : listing->entries) kinds[entry.name] = entry.kind;
  using Kind = FolderEntry::Kind;
  EXPECT_EQ(kinds, (std::map<std::string, Kind>{{"a", Kind::Folder}, {"big", Kind::File}, {"dir", Kind::Folder},
                                                {"fifo", Kind::Other}, {"link_dir", Kind::Link},
                                                {"link_file", Kind::Link}}));
  EXPECT_FALSE(listing->more);
  const auto cut = folder->list(2);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->entries.size(), 2u);
  EXPECT_TRUE(cut->more);
  EXPECT_EQ(folder->list(100)->entries.size(), 6u) << "listed again from its start";

  EXPECT_TRUE(folder->folder("a"));
  EXPECT_EQ(folder->folder("link_dir").error().reason, Reason::Link);
  EXPECT_EQ(folder->file("link_dir/secret").error().reason, Reason::Link);
  EXPECT_EQ(folder->file("link_file").error().reason, Reason::Link);
  EXPECT_EQ(folder->file("fifo").error().reason, Reason::NotRegular);
  EXPECT_EQ(UntrustedFolder::open({trusted(), "link_dir"}).error().reason, Reason::Link);
  EXPECT_EQ(UntrustedFolder::open_trusted(folder_.path() / "missing").error().reason, Reason::Missing);

  auto file = folder->file("big");
  ASSERT_TRUE(file);
  const auto start = file->read_start(4);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->bytes, "xxxx");
  EXPECT_FALSE(start->whole);
  const auto whole = folder->folder("a")->file("b.txt")->read_start(7);
  EXPECT_EQ(whole->bytes, "content");
  EXPECT_TRUE(whole->whole);
}

}  // namespace
}  // namespace corvanite
