// The loose objects of an object folder someone else writes (a sandboxed agent's),
// read by the program itself as data: each file opened from the folder one step at a
// time without following a link, taken only as a regular file, within a bound, and
// inflated here, so that no git of the program's ever reads the folder, and what is
// put in a file's place once it was read is never what counts. Also what a commit or
// a tree names, read from its content. One folder belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "git/pack_stream.h"
#include "util/error.h"
#include "util/untrusted_file.h"

namespace corvanite {

// The largest object (its content, inflated) the program reads itself; past it the
// file is left to git, which reads such objects in pieces.
inline constexpr std::size_t kLooseReadLimit = std::size_t{64} << 20;

struct LooseObject {
  ObjectType type;
  std::string data;
};

// What one id's file in the folder was found to be.
struct LooseRead {
  enum class Found {
    Object,    // a loose object, read
    Absent,    // no file of that id (nor its folder)
    NotPlain,  // a link, a pipe, a folder... in its place, or in its folder's
    Unusable,  // a file, but no object as git writes one: damaged, cut short, or past kLooseReadLimit
  };
  Found found = Found::Absent;
  LooseObject object{};
  std::filesystem::path path{};  // NotPlain: the entry in the way
  std::string problem{};         // Unusable: what is wrong with it
};

class ForeignLooseObjects {
 public:
  // The object folder, opened as untrusted_file.h opens one.
  static Result<ForeignLooseObjects> open(UntrustedFolder objects);
  ForeignLooseObjects(ForeignLooseObjects&&) noexcept;
  ~ForeignLooseObjects();
  const std::filesystem::path& path() const { return objects_.path(); }

  // The object `id` (whole lower-case hex digits) as its loose file holds it. Fails
  // only when a file or folder cannot be opened or read for a reason of the system's.
  // Ids read in order share the opening of their folder.
  Result<LooseRead> read(const std::string& id);

 private:
  struct Inflater;
  ForeignLooseObjects(UntrustedFolder objects, std::unique_ptr<Inflater> inflater);
  // The folder of the ids that begin with `digits`; none where there is none or it
  // cannot be read, and why in `refused`.
  Result<const UntrustedFolder*> folder_of(const std::string& digits, LooseRead& refused);

  UntrustedFolder objects_;
  std::unique_ptr<Inflater> inflater_;
  // The folder last opened, by its two digits: one descriptor, however many folders.
  std::string folder_digits_;
  std::optional<UntrustedFolder> folder_;
  LooseRead folder_refused_;
};

// What an object names, in hex: a commit its tree and its parents, a tree its trees
// and blobs (never the commits of submodules); `most` of them at the most. What does
// not parse ends the list: git's checks refuse such an object anyway.
struct ObjectLinks {
  std::vector<std::string> commits;
  std::vector<std::string> contents;
  std::size_t size() const { return commits.size() + contents.size(); }
};
ObjectLinks object_links(const LooseObject& object, std::size_t id_bytes,
                         std::size_t most = std::numeric_limits<std::size_t>::max());

}  // namespace corvanite
