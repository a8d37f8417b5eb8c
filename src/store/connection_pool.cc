#include "store/connection_pool.h"

namespace corvanite {
namespace {

// Never destroyed: threads that outlive main (sync engines) may still hold a lease.
template <typename Connection>
ConnectionPool<Connection>& pool_of() {
  static auto* pool = new ConnectionPool<Connection>;
  return *pool;
}

template <typename Connection, typename Open>
Result<Lease<Connection>> lease_connection(const std::filesystem::path& file, Open&& open) {
  ConnectionPool<Connection>& pool = pool_of<Connection>();
  if (auto kept = pool.take(file)) {
    if (identify_file(file) == kept->identity) return Lease<Connection>(&pool, std::move(*kept));
  }  // a connection to a file no longer at its path is closed here
  Connection opened = CORVANITE_TRY(open());
  const std::optional<FileIdentity> identity = identify_file(file);
  return Lease<Connection>(identity ? &pool : nullptr,
                           KeptConnection<Connection>{file, identity.value_or(FileIdentity{}), std::move(opened)});
}

}  // namespace

Result<Lease<ProjectStore>> lease_project_store(std::string_view project_id) {
  const std::filesystem::path file = CORVANITE_TRY(project_store_file(project_id));
  return lease_connection<ProjectStore>(file, [&] { return open_project_store(project_id); });
}

Result<Lease<Registry>> lease_registry() {
  const std::filesystem::path file = CORVANITE_TRY(registry_file());
  return lease_connection<Registry>(file, [] { return open_registry(); });
}

}  // namespace corvanite
