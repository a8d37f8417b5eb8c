// The command path's open database connections: the project event stores that
// commands have touched most recently, and the registry once a command has needed
// it. It lives in AppState.db behind one lock, which a command holds for one whole
// store phase; a connection taken from it is used only by the thread that holds that
// lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace corvanite {

class ProjectStore;  // one project's open corvanite.db
class Registry;      // the open registry.db

// How many project stores stay open. Each holds a page cache of up to the size of
// its projection, so keeping every project ever opened grows with each one the user
// looks at; a user works in a few at a time, and reopening one costs about a
// millisecond.
inline constexpr std::size_t kKeptProjectStores = 4;

struct StoreCache {
  struct KeptStore {
    std::shared_ptr<ProjectStore> store;
    std::uint64_t last_used = 0;  // the value of `uses` at its latest phase
  };
  // project id, byte for byte as the command received it -> its open event store;
  // an entry is added on first use and closed when a store used more recently takes
  // the last of the kKeptProjectStores places
  std::unordered_map<std::string, KeptStore> stores;
  std::uint64_t uses = 0;  // project-store phases so far
  // the registry connection; null until a command first opens it, then kept
  std::shared_ptr<Registry> registry;
};

}  // namespace corvanite
