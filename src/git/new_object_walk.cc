#include "git/new_object_walk.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>

#include "git/git_runner.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// How many ids of a large step of the walk are asked about before the rest.
constexpr std::size_t kAskedSampleSize = 16;

WalkOutcome left_to_git() { return WalkOutcome{.left_to_git = true}; }

// The walk of one commit. Its shortcuts buy no hole:
// - It opens only what the new commits reach, and nothing else of the folder: no git
//   reads the folder, so what it does not open (a pipe or a link among it) is never
//   read, and what it opens it reads once, through its own descriptor, as data.
// - It passes over what the repository holds (what git says it has, what the hint
//   remembers, what the folder has no file of) without reading it: nothing is taken
//   in on the walk's word. Every object that is taken in passes git's checks, which
//   find each object it names present in the pack or the repository, and the whole
//   commit is then walked there as git's fetch walks what it received
//   (object_import.h), so a wrong guess can only have the take refused, never let a
//   missing object in; a refusal where the hint spoke is run again without it.
class NewObjectWalk {
 public:
  NewObjectWalk(const fs::path& repository, WalkedFolder folder, const std::string& commit,
                std::span<const std::string> known_commits, PackStream& pack)
      : repository_(repository), folder_(folder), commit_(commit), known_commits_(known_commits), pack_(pack) {}

  Result<WalkOutcome> run() {
    std::vector<std::string> trees;
    if (auto stop = CORVANITE_TRY(walk_commits(trees))) return std::move(*stop);
    if (auto stop = CORVANITE_TRY(walk_contents(std::move(trees)))) return std::move(*stop);
    return WalkOutcome{.met = {seen_.begin(), seen_.end()}, .used_hint = used_hint_};
  }

 private:
  using Stop = std::optional<WalkOutcome>;

  std::size_t id_bytes() const { return commit_.size() / 2; }
  bool known(const std::string& id) {
    if (std::ranges::find(known_commits_, id) != known_commits_.end()) return true;
    const bool hinted = folder_.hint != nullptr && folder_.hint->holds(id);
    used_hint_ = used_hint_ || hinted;
    return hinted;
  }

  // The object of `id` in the folder; a stop where it is for git to read (a file the
  // program does not read itself: damaged, or large), an error where nothing may
  // read it.
  Result<std::pair<LooseRead, Stop>> read(const std::string& id) {
    LooseRead found = CORVANITE_TRY(folder_.objects.read(id));
    if (found.found == LooseRead::Found::NotPlain) return std::unexpected(folder_.not_plain(found.path));
    Stop stop;
    if (found.found == LooseRead::Found::Unusable) stop = left_to_git();
    return std::pair{std::move(found), std::move(stop)};
  }

  // How many more ids the walk may keep beside those it has seen and those of the
  // next step, `next`.
  std::size_t room_for_ids(const std::vector<std::string>& next) const {
    const std::size_t kept = seen_.size() + next.size();
    return kept < kWalkObjectLimit ? kWalkObjectLimit - kept : 0;
  }

  Result<Stop> add(LooseObject object) {
    CORVANITE_TRY(pack_.add(object.type, std::move(object.data)));
    if (pack_.size() > kWalkPackLimit) return Stop(left_to_git());
    return Stop();
  }

  // Ids the walk took for the repository's because the folder has no file of them:
  // where the folder has packs they may be there instead, which only git reads.
  Result<Stop> check_outside(const std::vector<std::string>& ids) {
    if (!folder_.has_packs || ids.empty()) return Stop();
    if (CORVANITE_TRY(lacking_in_repository(repository_, ids)).empty()) return Stop();
    return Stop(left_to_git());
  }

  // Whether a sample of `ids` says that the repository holds most of them. Where it
  // does not, they are new, and read without asking: git asked about an object the
  // repository lacks looks its packs over anew, which costs as much as reading it.
  Result<bool> mostly_held(const std::vector<std::string>& ids) {
    std::vector<std::string> sample;
    for (std::size_t at = 0; at < ids.size(); at += ids.size() / kAskedSampleSize) sample.push_back(ids[at]);
    return CORVANITE_TRY(lacking_in_repository(repository_, sample)).size() * 2 < sample.size();
  }

  std::unexpected<Error> missing(const std::string& id) const {
    return std::unexpected(Error::git("the commit " + commit_ + " cannot be read: " + id +
                                      " is in neither the repository nor " +
                                      sanitize_utf8(folder_.objects.path().string())));
  }

  // The new commits, from the one taken down to those the repository holds; their
  // trees are the next step's.
  Result<Stop> walk_commits(std::vector<std::string>& trees) {
    struct ReadCommit {
      LooseObject object;
      ObjectLinks links;
    };
    std::map<std::string, ReadCommit> read_commits;
    std::vector<std::string> order;    // as read, the newest first
    std::vector<std::string> outside;  // parents with no file in the folder
    bool met_known = false;
    std::size_t commit_bytes = 0;  // of those read, held until the walk is over
    for (std::vector<std::string> frontier = {commit_}; !frontier.empty();) {
      std::vector<std::string> next;
      for (const std::string& id : frontier) {
        if (known(id)) {
          met_known = true;
          continue;
        }
        if (!seen_.insert(id).second) continue;
        auto [found, stop] = CORVANITE_TRY(read(id));
        if (stop) return stop;
        if (found.found == LooseRead::Found::Absent) {
          outside.push_back(id);
          continue;
        }
        if (found.object.type != ObjectType::Commit) {
          if (id == commit_) return std::unexpected(Error::git(commit_ + " is not a commit"));
          // A parent that is no commit: git's checks refuse it.
          if (auto stop_here = CORVANITE_TRY(add(std::move(found.object)))) return stop_here;
          continue;
        }
        ObjectLinks links = object_links(found.object, id_bytes(), room_for_ids(next) + 1);
        if (links.size() > room_for_ids(next)) return Stop(left_to_git());
        commit_bytes += found.object.data.size();
        if (commit_bytes > kWalkPackLimit) return Stop(left_to_git());
        next.insert(next.end(), links.commits.begin(), links.commits.end());
        read_commits.emplace(id, ReadCommit{std::move(found.object), std::move(links)});
        order.push_back(id);
      }
      frontier = std::move(next);
    }
    if (auto stop = CORVANITE_TRY(check_outside(outside))) return stop;

    // The agent's new commits lie on the one the program handed it: a walk that meets
    // it read only new ones. One that never does (its branch set back, or its history
    // rewritten) may have read commits the repository holds too: the repository is
    // asked, and only what leads to none of those is new.
    std::set<std::string> held;
    if (!met_known && !order.empty()) {
      const std::vector<std::string> lacking = CORVANITE_TRY(lacking_in_repository(repository_, order));
      for (const std::string& id : order) {
        if (!std::ranges::binary_search(lacking, id)) held.insert(id);
      }
    }
    std::set<std::string> fresh;
    for (std::vector<std::string> reach = {commit_}; !reach.empty();) {
      const std::string id = std::move(reach.back());
      reach.pop_back();
      const auto commit = read_commits.find(id);
      if (commit == read_commits.end() || held.contains(id) || !fresh.insert(id).second) continue;
      reach.insert(reach.end(), commit->second.links.commits.begin(), commit->second.links.commits.end());
    }
    for (const std::string& id : order) {
      if (!fresh.contains(id)) continue;
      ReadCommit& commit = read_commits.at(id);
      if (auto stop = CORVANITE_TRY(add(std::move(commit.object)))) return stop;
      trees.insert(trees.end(), commit.links.contents.begin(), commit.links.contents.end());
    }
    return Stop();
  }

  // The trees and blobs of the new commits, one depth of the trees at a time.
  Result<Stop> walk_contents(std::vector<std::string> level) {
    while (!level.empty()) {
      // What the hint names is passed over before it is seen, so that only what is new
      // to the hint is remembered after.
      if (folder_.hint != nullptr && folder_.hint->drop_known(level)) used_hint_ = true;
      std::vector<std::string> unseen;
      for (std::string& id : level) {
        if (seen_.insert(id).second) unseen.push_back(std::move(id));
      }
      const bool asked = unseen.size() > kReadWithoutAskingLimit && CORVANITE_TRY(mostly_held(unseen));
      if (asked) unseen = CORVANITE_TRY(lacking_in_repository(repository_, unseen));
      // In order, so that the ids of one of the folder's folders are read one after another.
      std::ranges::sort(unseen);
      std::vector<std::string> next;
      std::vector<std::string> outside;
      for (const std::string& id : unseen) {
        auto [found, stop] = CORVANITE_TRY(read(id));
        if (stop) return stop;
        if (found.found == LooseRead::Found::Absent) {
          if (!asked) {
            outside.push_back(id);
            continue;
          }
          // What the repository lacks and no file holds: in the folder's packs, if anywhere.
          if (folder_.has_packs) return Stop(left_to_git());
          return missing(id);
        }
        if (found.object.type == ObjectType::Tree) {
          ObjectLinks links = object_links(found.object, id_bytes(), room_for_ids(next) + 1);
          if (links.size() > room_for_ids(next)) return Stop(left_to_git());
          next.insert(next.end(), std::make_move_iterator(links.contents.begin()),
                      std::make_move_iterator(links.contents.end()));
        }
        if (auto stop_here = CORVANITE_TRY(add(std::move(found.object)))) return stop_here;
      }
      if (auto stop = CORVANITE_TRY(check_outside(outside))) return stop;
      level = std::move(next);
    }
    return Stop();
  }

  const fs::path& repository_;
  WalkedFolder folder_;
  const std::string& commit_;
  std::span<const std::string> known_commits_;
  PackStream& pack_;
  std::unordered_set<std::string> seen_;
  bool used_hint_ = false;
};

}  // namespace

Result<std::vector<std::string>> lacking_in_repository(const fs::path& repository, const std::vector<std::string>& ids) {
  std::string input;
  input.reserve(ids.size() * 65);
  for (const std::string& id : ids) input.append(id).push_back('\n');
  const std::string answer = CORVANITE_TRY(run_git(
      repository, {"cat-file", "--batch-check=%(objectname)", "--buffer"}, {.trim_output = false, .input = std::move(input)}));
  std::vector<std::string> lacking;
  constexpr std::string_view kMissing = " missing";
  for (const std::string_view line : split_non_empty(answer, '\n')) {
    if (line.ends_with(kMissing)) lacking.emplace_back(line.substr(0, line.size() - kMissing.size()));
  }
  std::ranges::sort(lacking);
  return lacking;
}

Result<WalkOutcome> walk_new_objects(const fs::path& repository, WalkedFolder folder, const std::string& commit,
                                     std::span<const std::string> known_commits, PackStream& pack) {
  return NewObjectWalk(repository, folder, commit, known_commits, pack).run();
}

}  // namespace corvanite
