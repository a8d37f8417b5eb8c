// The objects a repository is known to hold, remembered in this process from the
// takes into it (what each brought in, and what the repository said it had), so that
// the next take into it neither reads them from the agent's folder again nor asks
// git about them. Only a hint, and bounded: an id remembered wrongly (an object the
// repository lost since, to git's pruning) is one the walk neither reads nor asks
// about, so git's checks refuse that take, which the import then runs once more
// with the repository's ids forgotten. Safe from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace corvanite {

// How many ids are remembered at most, over all repositories: past it, all are
// forgotten and remembering starts again.
inline constexpr std::size_t kKnownObjectsLimit = std::size_t{1} << 16;

class KnownObjects {
 public:
  // The repository whose object folder is `objects`.
  explicit KnownObjects(const std::filesystem::path& objects) : repository_(objects.string()) {}

  bool holds(const std::string& id) const;
  // Takes the ids remembered out of `ids`; whether there was one.
  bool drop_known(std::vector<std::string>& ids) const;
  void remember(const std::vector<std::string>& ids) const;
  void forget() const;

 private:
  std::string repository_;
};

}  // namespace corvanite
