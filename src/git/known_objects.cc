#include "git/known_objects.h"

#include <map>
#include <mutex>
#include <unordered_set>

namespace corvanite {
namespace {

std::mutex known_lock;
// Guarded by known_lock: the ids of each repository, and how many there are in all.
std::map<std::string, std::unordered_set<std::string>> known_ids;
std::size_t known_count = 0;

}  // namespace

bool KnownObjects::holds(const std::string& id) const {
  const std::lock_guard lock(known_lock);
  const auto ids = known_ids.find(repository_);
  return ids != known_ids.end() && ids->second.contains(id);
}

bool KnownObjects::drop_known(std::vector<std::string>& ids) const {
  const std::lock_guard lock(known_lock);
  const auto known = known_ids.find(repository_);
  if (known == known_ids.end()) return false;
  return std::erase_if(ids, [&](const std::string& id) { return known->second.contains(id); }) > 0;
}

void KnownObjects::remember(const std::vector<std::string>& ids) const {
  const std::lock_guard lock(known_lock);
  if (known_count + ids.size() > kKnownObjectsLimit) {
    known_ids.clear();
    known_count = 0;
    if (ids.size() > kKnownObjectsLimit) return;
  }
  std::unordered_set<std::string>& known = known_ids[repository_];
  for (const std::string& id : ids) known_count += known.insert(id).second ? 1 : 0;
}

void KnownObjects::forget() const {
  const std::lock_guard lock(known_lock);
  const auto known = known_ids.find(repository_);
  if (known == known_ids.end()) return;
  known_count -= known->second.size();
  known_ids.erase(known);
}

}  // namespace corvanite
