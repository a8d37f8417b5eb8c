// Open connections kept for the paths that would otherwise open one per call: each
// MCP tool call and each sync step. A lease lends one connection (a kept one, or one
// newly opened) to its holder alone; when the lease goes, the connection is kept for
// the next lease of the same file, up to kIdleConnectionLimit idle connections per
// pool (the one idle longest is closed first). A connection left inside a transaction
// is closed instead. An idle connection holds no page cache: what these paths read is
// a task or a page of events, which the file system's cache serves as well, and
// caches kept for every idle connection would add up to the size of the stores.
// A kept connection is lent again only while its path still names the file it was
// opened on: a store deleted or made again in the meantime is opened anew, as a call
// that opens its own connection would.
//
// Safe from any thread; a Lease, like the connection it lends, belongs to one thread
// at a time. Each pool has one lock, which guards its idle connections; it is held for
// one lookup (take one, or give one back), never while a connection is opened, used or
// closed, and no other lock is taken under it.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "store/file_identity.h"
#include "store/project_store.h"
#include "store/registry.h"
#include "util/error.h"

namespace corvanite {

inline constexpr std::size_t kIdleConnectionLimit = 8;

// One connection and the file it was opened on.
template <typename Connection>
struct KeptConnection {
  std::filesystem::path file;
  FileIdentity identity;
  Connection connection;
};

template <typename Connection>  // ProjectStore or Registry
class ConnectionPool {
 public:
  // The idle connection to `file` given back last, taken out of the pool.
  std::optional<KeptConnection<Connection>> take(const std::filesystem::path& file) {
    const std::lock_guard hold(mutex_);
    for (auto kept = idle_.rbegin(); kept != idle_.rend(); ++kept) {
      if (kept->file != file) continue;
      KeptConnection<Connection> taken = std::move(*kept);
      idle_.erase(std::next(kept).base());
      return taken;
    }
    return std::nullopt;
  }

  void give_back(KeptConnection<Connection> kept) {
    kept.connection.database().release_page_cache();
    std::optional<KeptConnection<Connection>> closing;  // closed after the lock is released
    const std::lock_guard hold(mutex_);
    idle_.push_back(std::move(kept));
    if (idle_.size() > kIdleConnectionLimit) {
      closing = std::move(idle_.front());
      idle_.pop_front();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<KeptConnection<Connection>> idle_;  // guarded by mutex_; idle longest first
};

// One lent connection; it goes back to its pool when the lease goes.
template <typename Connection>
class Lease {
 public:
  // A null pool: the connection is not kept but closed with the lease.
  Lease(ConnectionPool<Connection>* pool, KeptConnection<Connection> kept) : pool_(pool), kept_(std::move(kept)) {}
  Lease(Lease&& other) noexcept : pool_(std::exchange(other.pool_, nullptr)), kept_(std::exchange(other.kept_, {})) {}
  Lease& operator=(Lease&&) = delete;
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() {
    if (pool_ != nullptr && kept_ && !kept_->connection.database().in_transaction()) {
      pool_->give_back(std::move(*kept_));
    }
  }

  Connection& operator*() { return kept_->connection; }
  Connection* operator->() { return &kept_->connection; }

 private:
  ConnectionPool<Connection>* pool_;
  std::optional<KeptConnection<Connection>> kept_;
};

// A connection to the project's event store: a kept one, or open_project_store's
// (which creates the folder and file when missing). Fails as open_project_store does.
Result<Lease<ProjectStore>> lease_project_store(std::string_view project_id);

// A connection to the registry: a kept one, or open_registry's.
Result<Lease<Registry>> lease_registry();

}  // namespace corvanite
