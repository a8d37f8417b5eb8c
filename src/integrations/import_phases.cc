/*
 * Decides which issues an import may take and words the refusal of the others. In a batch each
 * issue passes the text check before its write, and a failed write is then sorted into a refusal
 * of that issue or an error that ends the batch. Refusals gather in one list, in the order they
 * arise, and a single entry is enough to turn the final count into an error.
 */
#include "integrations/import_phases.h"

#include <string>

#include "model/content_bounds.h"
#include "store/store_phases.h"
#include "store/task_room.h"

namespace corvanite {

Result<void> check_issue(std::string_view issue, std::string_view outcome, const std::optional<std::string>& refusal,
                         const IssueTexts& texts) {
  const auto left_out = [&](const std::string& why) {
    // The key as the tracker gave it, within its bound, so that an outsized one does
    // not make the message so.
    return std::unexpected(Error::other(cut_to_bound(kIssueKeyBound, std::string(issue)) + " " +
                                        std::string(outcome) + ": " + why));
  };
  // A refusal from reading comes first and ends the check, so an issue is reported with one reason
  // even when its texts are also too long.
  if (refusal) return left_out(*refusal);
  if (auto fits = check_issue_texts(texts); !fits) return left_out(fits.error().message());
  return {};
}

bool LeftOutIssues::admit(std::string_view issue, std::string_view outcome, const std::optional<std::string>& refusal,
                          const IssueTexts& texts) {
  auto fits = check_issue(issue, outcome, refusal, texts);
  if (!fits) refusals_.push_back(fits.error().message());
  return fits.has_value();
}

bool LeftOutIssues::refused(std::string_view issue, std::string_view outcome, const Error& error) {
  // On false nothing is noted, and the caller still has to return the error.
  if (error.kind() != Error::Kind::Other) return false;
  refusals_.push_back(std::string(issue) + " " + std::string(outcome) + ": " + error.message());
  return true;
}

void LeftOutIssues::held_back(std::size_t count, std::string_view outcome, std::string_view reason) {
  // A zero count must add no entry, since any entry makes the answer an error.
  if (count == 0) return;
  refusals_.push_back(std::to_string(count) + " more " + std::string(outcome) + ": " + std::string(reason));
}

Result<ImportRoomLeft> imported_task_room(ProjectStore& store) {
  const std::size_t held = CORVANITE_TRY(project_task_count(store.database()));
  // The comparison keeps the unsigned subtraction from wrapping to a huge room when the project
  // already holds more than its limit.
  const std::size_t project_room = held < kMaxProjectTasks ? kMaxProjectTasks - held : 0;
  // The reason follows the smaller limit: with room for 3 tasks and a larger import limit, 3 is
  // returned with the project-full message. When the two are equal, the import limit's reason is
  // given.
  if (project_room < kMaxImportedTasks) return ImportRoomLeft{project_room, project_full().message()};
  return ImportRoomLeft{kMaxImportedTasks, "an import adds at most " + std::to_string(kMaxImportedTasks) +
                                               " tasks at once \u2014 import again for the rest"};
}

Result<std::uint64_t> LeftOutIssues::answer(std::uint64_t done, std::string_view noun, std::string_view verb) const {
  if (refusals_.empty()) return done;
  // One done reads "1 issue imported"; 0 and 2 both take the plural.
  std::string report = std::to_string(done) + " " + std::string(noun) + (done == 1 ? " " : "s ") + std::string(verb);
  for (const std::string& refusal : refusals_) report.append("; ").append(refusal);
  return std::unexpected(Error::other(std::move(report)));
}

Result<bool> is_cloud_linked(Guarded<StoreCache>& db, const std::string& project_id) {
  const auto link =
      CORVANITE_TRY(with_registry(db, [&](Registry& registry) { return registry.read_cloud_link(project_id); }));
  return link.has_value();
}

}  // namespace corvanite
