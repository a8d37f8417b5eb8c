// The command path's open database connections: every project event store a command
// has touched since start-up, and the registry once a command has needed it. It lives
// in AppState.db behind one lock, which a command holds for one whole store phase; a
// connection taken from it is used only by the thread that holds that lock.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

namespace corvanite {

class ProjectStore;  // one project's open corvanite.db
class Registry;      // the open registry.db

struct StoreCache {
  // project id, byte for byte as the command received it -> its open event store;
  // entries are added on first use and kept until the process ends
  std::unordered_map<std::string, std::shared_ptr<ProjectStore>> stores;
  // the registry connection; null until a command first opens it, then kept
  std::shared_ptr<Registry> registry;
};

}  // namespace corvanite
