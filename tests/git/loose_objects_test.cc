// The program's own reading of the loose objects a sandboxed agent leaves, and the
// packs it writes of them, on real files and real git: what git wrote is read as git
// reads it; whatever else lies in an object's place is told apart without being
// followed, waited on or read past a bound; git takes the packs in with every check.
#include "git/loose_objects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>

#include "git/git_runner.h"
#include "git/pack_stream.h"
#include "support/git_fixture.h"
#include "support/temp_folder.h"
#include "support/test_environment.h"
#include "util/untrusted_file.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::git;
using testing::write_file;
using ::testing::HasSubstr;

// Yields the zlib stream form git gives a loose object file, so tests can plant files with a
// header and contents of their choosing.
std::string deflated(std::string_view data) {
  // The worst-case size for this input; compress takes it as the room available and then
  // overwrites it with the length it really used.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                     static_cast<uLong>(data.size())),
            Z_OK);
  // Drops the unused room. Left in place, its zero bytes would follow the end of the stream, and
  // every planted object would look like the case with bytes past its end.
  out.resize(size);
  return out;
}

// git's own bytes of an object, not made text.
std::string raw_object(const fs::path& repository, const std::string& type, const std::string& id) {
  return run_git(repository, {"cat-file", type, id}, {.binary_output = true}).value();
}

// The fields are initialized in the order they are declared, each from the one before it, so env_
// must stay ahead of repo_ and repo_ ahead of objects_.
class LooseObjectsTest : public ::testing::Test {
 protected:
  ForeignLooseObjects open_objects() {
    auto folder = UntrustedFolder::open({repo_ / ".git", "objects"});
    EXPECT_TRUE(folder) << folder.error().message;
    return ForeignLooseObjects::open(std::move(*folder)).value();
  }
  // Git's layout for loose objects: the first two hex digits of the id name the folder and the
  // rest the file, so 0123ab... lies at objects/01/23ab...
  fs::path loose(const std::string& id) const { return objects_ / id.substr(0, 2) / id.substr(2); }

  testing::TestEnvironment env_;
  fs::path repo_ = testing::make_repository(env_.root() / "repo");
  fs::path objects_ = repo_ / ".git" / "objects";
};

TEST_F(LooseObjectsTest, WhatGitWroteIsReadAsGitReadsItAndNamesWhatItLinks) {
  const std::string first = git(repo_, {"rev-parse", "HEAD"});
  testing::commit_file(repo_, "src/main.c", "int main;\n", "Second");
  // A submodule's commit beside the files: it lies in another repository.
  git(repo_, {"update-index", "--add", "--cacheinfo", "160000," + first + ",vendored"});
  // Commits the index as it stands. The gitlink was put there by update-index alone, with no
  // vendored folder in the worktree, so an add of everything here could drop it again.
  git(repo_, {"commit", "--quiet", "-m", "Third"});
  const std::string head = git(repo_, {"rev-parse", "HEAD"});
  ForeignLooseObjects objects = open_objects();

  const LooseRead commit = objects.read(head).value();
  ASSERT_EQ(commit.found, LooseRead::Found::Object);
  EXPECT_EQ(commit.object.type, ObjectType::Commit);
  EXPECT_EQ(commit.object.data, raw_object(repo_, "commit", head));
  // 20 is the length in bytes of a SHA-1 id. A tree stores its ids raw, without a separator after
  // them, so the reader needs the length to find where the next entry starts.
  const ObjectLinks commit_links = object_links(commit.object, 20);
  // The tree counts as contents and the parent as a commit; the two are kept in separate lists.
  EXPECT_EQ(commit_links.contents, std::vector<std::string>{git(repo_, {"rev-parse", "HEAD^{tree}"})});
  EXPECT_EQ(commit_links.commits, std::vector<std::string>{git(repo_, {"rev-parse", "HEAD~1"})});

  const std::string tree = git(repo_, {"rev-parse", "HEAD^{tree}"});
  const LooseRead read_tree = objects.read(tree).value();
  ASSERT_EQ(read_tree.found, LooseRead::Found::Object);
  EXPECT_EQ(read_tree.object.type, ObjectType::Tree);
  EXPECT_EQ(read_tree.object.data, raw_object(repo_, "tree", tree));
  // Tree entries are sorted by name: README.md, src, vendored. The third is the gitlink, and it
  // must not appear, as its commit is not expected in this repository.
  EXPECT_EQ(object_links(read_tree.object, 20).contents,
            (std::vector<std::string>{git(repo_, {"rev-parse", "HEAD:README.md"}), git(repo_, {"rev-parse", "HEAD:src"})}));
  // A tree cut short names what it held up to the cut.
  LooseObject cut = read_tree.object;
  // The last 20 bytes are the id of the vendored entry, so the cut leaves 15 of them. The
  // README.md and src entries before it are still whole, hence two links.
  cut.data.resize(cut.data.size() - 5);
  EXPECT_EQ(object_links(cut, 20).contents.size(), 2u);

  const std::string blob = git(repo_, {"rev-parse", "HEAD:src/main.c"});
  const LooseRead read_blob = objects.read(blob).value();
  ASSERT_EQ(read_blob.found, LooseRead::Found::Object);
  EXPECT_EQ(read_blob.object.type, ObjectType::Blob);
  EXPECT_EQ(read_blob.object.data, "int main;\n");
}

TEST_F(LooseObjectsTest, WhatElseLiesInAnObjectsPlaceIsToldApartNeverFollowedWaitedOnOrReadPastABound) {
  const std::string real = git(repo_, {"rev-parse", "HEAD:README.md"});
  const fs::path elsewhere = env_.root() / "elsewhere";
  // A good loose object for the link case to lead to, so that NotPlain there cannot come from a
  // broken target.
  fs::copy_file(loose(real), elsewhere);
  // A made-up id: what lies at its place, objects/01/2345..., is up to each case.
  const std::string id = "0123456789abcdef0123456789abcdef01234567";
  const fs::path place = loose(id);
  using Found = LooseRead::Found;
  const struct {
    const char* what;
    // Runs once the id's folder exists and is empty, and before the objects are opened.
    std::function<void()> make;
    Found found;
    const char* problem;  // for an unusable file
    fs::path named;       // for what is not plain
  } cases[] = {
      {"nothing", [] {}, Found::Absent, "", {}},
      {"a folder of the ids with nothing of it", [&] { fs::create_directories(place.parent_path()); }, Found::Absent, "", {}},
      {"a link to an object elsewhere", [&] { fs::create_symlink(elsewhere, place); }, Found::NotPlain, "", place},
      {"its folder a link", [&] {
         // The folder is still empty here, so a plain remove is enough to make way for the link.
         // The path reported is then the folder's, since that is the link, and not the object's
         // below it.
         fs::remove(place.parent_path());
         fs::create_directory_symlink(elsewhere.parent_path(), place.parent_path());
       }, Found::NotPlain, "", place.parent_path()},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0); }, Found::NotPlain, "", place},
      {"a folder", [&] { fs::create_directory(place); }, Found::NotPlain, "", place},
      {"bytes that are no deflated data", [&] { write_file(place, "hello"); }, Found::Unusable, "not deflated", {}},
      {"no header", [&] { write_file(place, deflated("blob")); }, Found::Unusable, "no object header", {}},
      {"a kind git does not have", [&] { write_file(place, deflated(std::string("blub 3\0abc", 10))); }, Found::Unusable,
       "no object header", {}},
      {"less than its header says", [&] { write_file(place, deflated(std::string("blob 5\0abc", 10))); }, Found::Unusable,
       "less than its header says", {}},
      {"more than its header says", [&] { write_file(place, deflated(std::string("blob 2\0abc", 10))); }, Found::Unusable,
       "more than its header says", {}},
      {"bytes past its end", [&] { write_file(place, deflated(std::string("blob 3\0abc", 10)) + "junk"); }, Found::Unusable,
       "past its end", {}},
      {"cut short", [&] {
         // The explicit length of 10 keeps the zero byte that ends the header, where a plain C
         // string would stop before it. Unlike the case of "blob 5" with three bytes, the header
         // here is true and it is the deflated stream that breaks off.
         const std::string whole = deflated(std::string("blob 1000\0", 10) + std::string(1000, 'x'));
         write_file(place, whole.substr(0, whole.size() / 2));
       }, Found::Unusable, "cut short", {}},
      {"a size past the bound", [&] { write_file(place, deflated(std::string("blob 99999999999\0", 18))); },
       Found::Unusable, "holds more than", {}},
      {"a sparse file of 4 GiB", [&] {
         // Growing an empty file gives it its size without writing 4 GiB. Its bytes read as zeros,
         // which are no zlib stream, yet the expected problem is the size: the bound has to count
         // before the contents do. The cast keeps the shift from overflowing an int.
         write_file(place, "");
         fs::resize_file(place, std::uintmax_t{4} << 30);
       }, Found::Unusable, "holds more than", {}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.what);
    fs::create_directories(place.parent_path());
    entry.make();
    ForeignLooseObjects objects = open_objects();
    // Opening a pipe that has no writer normally blocks, and reading the sparse file to its end
    // would take long; the time limit is there for such cases.
    const auto started = std::chrono::steady_clock::now();
    const Result<LooseRead> read = objects.read(id);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // Whatever lies in the place is an answer, told through found, problem and path. An error
    // result fails the test even for damaged files.
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->found, entry.found);
    EXPECT_THAT(read->problem, HasSubstr(entry.problem));
    EXPECT_EQ(read->path, entry.named);
    // The object beside it, in another folder, is read all the same.
    EXPECT_EQ(objects.read(real)->found, Found::Object);
    // When the id's folder is itself a link, the link has to go: place would resolve through it
    // into the test's root folder. symlink_status looks at the link and not its target, and
    // remove_all deletes a link without following it.
    fs::remove_all(fs::symlink_status(place.parent_path()).type() == fs::file_type::symlink ? place.parent_path() : place);
    // Clears the folder for the next case; after the link case nothing is left here, which
    // remove_all accepts.
    fs::remove_all(place.parent_path());
  }
}

// Packs of the program's own, below the limit past which git keeps a pack and above
// it, and in a repository of SHA-256 ids: git takes each in with every check and holds
// what was put in.
TEST_F(LooseObjectsTest, PacksOfTheProgramsOwnPassGitsChecks) {
  struct Shape {
    const char* format;
    std::size_t blobs;
    // The git command fed the pack on its standard input: unpack-objects writes loose objects from
    // it, while index-pack keeps it as a pack and writes its index.
    std::vector<std::string> take_apart;
  };
  for (const Shape& shape : {Shape{"sha1", 3, {"unpack-objects", "--strict", "-q"}},
                             Shape{"sha1", 150, {"index-pack", "--strict", "--stdin"}},
                             Shape{"sha256", 3, {"unpack-objects", "--strict", "-q"}}}) {
    SCOPED_TRACE(std::string(shape.format) + ", " + std::to_string(shape.blobs));
    // A repository for each shape, such as target-sha13 and target-sha1150, so that no blob taken
    // in for one can satisfy the checks of another.
    const fs::path target = env_.root() / ("target-" + std::string(shape.format) + std::to_string(shape.blobs));
    fs::create_directories(target);
    git(target, {"init", "--quiet", "--object-format=" + std::string(shape.format)});
    // The id length in bytes, 20 for SHA-1 and 32 for SHA-256, has to match the target's format,
    // as a pack ends in a checksum made with the repository's hash.
    PackStream pack = PackStream::create(std::string(shape.format) == "sha1" ? 20 : 32, 100).value();
    std::vector<std::pair<std::string, std::string>> written;  // id, content
    for (std::size_t blob = 0; blob < shape.blobs; ++blob) {
      // The sizes cross a step in the pack format, whose first header byte holds 4 bits of the
      // size: blob 0 has 9 bytes and fits, blob 1 has 16 and needs a second byte.
      std::string content = "blob " + std::to_string(blob) + ": " + std::string(blob * 7, 'x') + "\n";
      // Without -w, hash-object computes the id and stores nothing, so cat-file below can find the
      // blob only if it came in through the pack. Running it in the target picks that repository's
      // hash.
      const std::string id = run_git(target, {"hash-object", "--stdin"}, {.input = content}).value();
      // Copies the content, and so must come before the move into the pack.
      written.emplace_back(id, content);
      ASSERT_TRUE(pack.add(ObjectType::Blob, std::move(content)));
    }
    EXPECT_EQ(pack.objects(), shape.blobs);
    const std::string bytes = pack.finish().value();
    const auto taken = run_git(target, shape.take_apart, {.input = bytes});
    ASSERT_TRUE(taken) << taken.error().message();
    for (const auto& [id, content] : written) {
      // Each content ends in a newline, so the comparison needs git's output byte for byte.
      EXPECT_EQ(run_git(target, {"cat-file", "blob", id}, {.binary_output = true}).value(), content);
    }
    // The helper throws when git fails. No ref names these blobs, but fsck reports dangling
    // objects without failing over them.
    EXPECT_NO_THROW(git(target, {"fsck", "--no-progress", "--strict"}));
  }
}

}  // namespace
}  // namespace corvanite
