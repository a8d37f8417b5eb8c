#include "integrations/import_phases.h"

#include "store/store_phases.h"

namespace corvanite {

Result<bool> is_cloud_linked(Guarded<StoreCache>& db, const std::string& project_id) {
  const auto link =
      CORVANITE_TRY(with_registry(db, [&](Registry& registry) { return registry.read_cloud_link(project_id); }));
  return link.has_value();
}

}  // namespace corvanite
