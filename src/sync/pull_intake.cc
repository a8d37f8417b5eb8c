#include "sync/pull_intake.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "model/content_bounds.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

// Exactly "system" and "agent" keep their kind; anything else is the user.
Actor pulled_actor(const PulledEvent& pulled) {
  if (pulled.actor_kind == "system") return Actor::system();
  if (pulled.actor_kind == "agent") return Actor::agent(pulled.actor_id.value_or(""));
  return Actor::user();
}

SyncCursor place_of(const PulledEvent& pulled) {
  return {pulled.hlc_wall, pulled.hlc_counter, pulled.replica_id, pulled.id};
}

// What the status shows of a refusal: the reader's errors quote what they found,
// which may be any size, so a reason is cut to this, and an id to the bound of ids.
constexpr std::size_t kMaxShownReasonBytes = 1'000;

std::string shown_text(std::string text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  text.resize(max_bytes);
  return sanitize_utf8(text) + "…";
}

std::string shown_event_id(std::string id) {
  if (id.empty()) return "(without a readable id)";
  return shown_text(std::move(id), kMaxIdBytes);
}

RefusedEvent refusal(std::string id, std::string reason, bool held = false) {
  return {shown_event_id(std::move(id)), shown_text(std::move(reason), kMaxShownReasonBytes), held};
}

// "301 s", "12 min", "5 h", "3 days" or "7975 years": how far a stamp is ahead. Near
// the bound in seconds, rounded up, so that it reads as past it.
std::string duration_text(std::int64_t ms) {
  constexpr std::int64_t kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute, kDay = 24 * kHour;
  if (ms < 10 * kMinute) return std::to_string((ms + kSecond - 1) / kSecond) + " s";
  if (ms < 2 * kHour) return std::to_string(ms / kMinute) + " min";
  if (ms < 2 * kDay) return std::to_string(ms / kHour) + " h";
  if (ms < 730 * kDay) return std::to_string(ms / kDay) + " days";
  return std::to_string(ms / (kDay * 365)) + " years";
}

// Why an event whose stamp is `wall` is held back at `now`; none when it is not.
std::optional<std::string> ahead_of_clock(std::int64_t wall, std::int64_t now) {
  if (wall <= now + kMaxClockAheadMillis) return std::nullopt;
  static_assert(kMaxClockAheadMillis == 5 * 60'000, "the text below names the bound");
  return "its stamp is " + duration_text(wall - now) +
         " ahead of this machine's clock, more than the 5 minutes taken; it comes in once this clock is that near it";
}

}  // namespace

Result<RemoteEvent> from_pulled_event(PulledEvent pulled) {
  if (pulled.refusal) return std::unexpected(Error::other(std::move(*pulled.refusal)));
  // Its task's id names the task's folder and branch: only the form this program
  // gives it.
  if (!is_uuid(pulled.task_id)) return std::unexpected(Error::other("task id is not a UUID"));
  auto payload = read_outside_event_payload(pulled.payload);
  if (!payload) {
    if (payload.error().over_bound) return std::unexpected(Error::other(std::move(payload.error().message)));
    return std::unexpected(Error::other("its payload does not read: " + payload.error().display()));
  }
  RemoteEvent remote;
  remote.payload_json = event_payload_to_json(*payload);
  Event& event = remote.event;
  event.id = std::move(pulled.id);
  event.task_id = std::move(pulled.task_id);
  event.seq = pulled.seq;
  event.hlc = Hlc{pulled.hlc_wall, static_cast<std::uint32_t>(pulled.hlc_counter)};
  event.replica_id = std::move(pulled.replica_id);
  event.actor = pulled_actor(pulled);
  event.timestamp = pulled.timestamp;
  event.payload = std::move(*payload);
  return remote;
}

PageIntake take_pulled_page(std::vector<PulledElement>& events, std::int64_t now) {
  PageIntake intake;
  for (PulledElement& element : events) {
    if (auto* unreadable = std::get_if<UnreadablePulledEvent>(&element)) {
      const std::optional<SyncCursor>& place = unreadable->place;
      if (place) {
        if (auto ahead = ahead_of_clock(place->hlc_wall, now)) {
          intake.refused.push_back(refusal(std::move(unreadable->id), std::move(*ahead), true));
          intake.held = true;
          break;
        }
        intake.cursor = *place;
      }
      intake.refused.push_back(refusal(std::move(unreadable->id), "it does not read: " + std::move(unreadable->reason)));
      continue;
    }
    PulledEvent& pulled = std::get<PulledEvent>(element);
    if (auto ahead = ahead_of_clock(pulled.hlc_wall, now)) {
      intake.refused.push_back(refusal(std::move(pulled.id), std::move(*ahead), true));
      intake.held = true;
      break;
    }
    SyncCursor place = place_of(pulled);
    std::string id = pulled.id;
    if (auto remote = from_pulled_event(std::move(pulled))) {
      intake.importable.push_back(std::move(*remote));
    } else {
      intake.refused.push_back(refusal(std::move(id), remote.error().message()));
    }
    intake.cursor = std::move(place);
  }
  return intake;
}

}  // namespace corvanite
