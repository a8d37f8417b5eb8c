/*
 * Turns session transcripts into token sums per model and prices them. Transcript text goes line
 * by line through a counter that skips repeated replies and adds the figures of the others under
 * their model's name. For a task, the session ids are gathered from its events, the records of
 * those sessions are merged by model, and the price is worked out last, from the merged sums. Each
 * call builds its own counters, so no state is shared between calls.
 */
#include "store/usage.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "store/task_reads.h"
#include "store/transcripts.h"
#include "util/json_view.h"
#include "util/text.h"

namespace corvanite {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // The limit is tested by subtraction, since a + b could itself wrap. With b = 3 and a one below
  // the maximum, a is greater than max - 3, so the result is the maximum.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Sums per model name, keeping the order in which the names first appear.
class ModelTotals {
 public:
  // The reference points into records_, so it holds only until a call with a new name grows the
  // vector; use it at once.
  TokenCounts& of(std::string_view model) {
    auto found = index_.find(std::string(model));
    if (found == index_.end()) {
      // The size before the push is the new record's position: the first name gets 0, the second
      // 1.
      found = index_.emplace(std::string(model), records_.size()).first;
      records_.push_back(UsageRecord{std::string(model), {}});
    }
    return records_[found->second].tokens;
  }
  // Moves the records out but leaves index_ filled with their old positions, so of() must not be
  // called afterwards.
  std::vector<UsageRecord> take() { return std::move(records_); }

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<UsageRecord> records_;
};

// A token figure: a non-negative integer that fits in 64 bits, else 0.
std::uint64_t figure(const JsonView& usage, std::string_view key) { return usage.member(key).as_u64().value_or(0); }

// US dollars per million tokens.
struct Prices {
  double input;
  double output;
};

// Matches on a part of the name, ignoring ASCII case. "opus" is looked for before "haiku", so it
// wins in a name that holds both; a name with neither, "unknown" included, gets the last pair.
Prices prices_for(std::string_view model) {
  std::string lower(model);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower.find("opus") != std::string::npos) return {5.0, 25.0};
  if (lower.find("haiku") != std::string::npos) return {1.0, 5.0};
  return {3.0, 15.0};
}

// The session an event of an agent session names; none for every other kind.
const std::string* session_of(const EventPayload& payload) {
  // The pointer leads into the payload itself and is valid only as long as the event is.
  return std::visit(
      [](const auto& p) -> const std::string* {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, SessionStarted> || std::is_same_v<P, SessionStopped> ||
                      std::is_same_v<P, SessionPaused> || std::is_same_v<P, SessionResumed>) {
          return &p.session_id;
        } else {
          return nullptr;
        }
      },
      payload);
}

// The usage of one transcript text fed line by line (or in runs of whole lines), in
// order. A key is kept as a 64-bit hash, bounded as the transcript's lines are: a
// collision, which only the agent could contrive, would leave out one of its own
// replies.
class TranscriptUsageCounter {
 public:
  void add_lines(std::string_view text) {
    for_each_trimmed_line(text, [&](std::string_view line) {
      if (!document_.parse(line)) return;
      const JsonView root = document_.root();
      const JsonView message = root.member("message");
      if (!message.is_object()) return;
      const JsonView usage = message.member("usage");
      // This comes before the key is noted: a line without usage must not claim its message id, or
      // a later line with the figures would be dropped as a repeat.
      if (!usage) return;
      std::optional<std::string> key = message.member("id").string();
      if (!key) key = root.member("uuid").string();
      // The first line with a key counts and later ones are ignored, even if their figures differ:
      // outputs of 10 and then 40 under one id add 10. A line with neither id nor uuid has nothing
      // to compare and is counted each time.
      if (key && !seen_keys_.insert(std::hash<std::string_view>{}(*key)).second) return;
      const std::string model = message.member("model").string().value_or("unknown");
      totals_.of(model).add(TokenCounts{figure(usage, "input_tokens"), figure(usage, "output_tokens"),
                                        figure(usage, "cache_creation_input_tokens"),
                                        figure(usage, "cache_read_input_tokens")});
    });
  }
  std::vector<UsageRecord> take() { return totals_.take(); }

 private:
  ModelTotals totals_;
  std::unordered_set<std::uint64_t> seen_keys_;  // message ids and line uuids alike
  JsonDocument document_;
};

}  // namespace

void TokenCounts::add(const TokenCounts& other) {
  input = saturating_add(input, other.input);
  output = saturating_add(output, other.output);
  cache_creation = saturating_add(cache_creation, other.cache_creation);
  cache_read = saturating_add(cache_read, other.cache_read);
}

std::vector<UsageRecord> parse_transcript_usage(std::string_view text) {
  TranscriptUsageCounter counter;
  counter.add_lines(text);
  return counter.take();
}

std::vector<UsageRecord> session_usage(std::string_view project_id, std::string_view session_id) {
  TranscriptUsageCounter counter;
  // The first callback starts the count afresh. Sums and seen keys have to go together: with old
  // sums kept, lines read again would count twice; with old keys kept, they would be taken for
  // repeats.
  for_each_session_transcript_line(
      project_id, session_id, [&] { counter = TranscriptUsageCounter(); },
      [&](std::string_view line) { counter.add_lines(line); });
  return counter.take();
}

double usage_cost_usd(std::string_view model, const TokenCounts& tokens) {
  const Prices prices = prices_for(model);
  // Cache writes cost 1.25 times the input price and cache reads a tenth of it. At an input price
  // of 5 and an output price of 25, a million input, 200,000 output, a million cache creation and
  // a million cache read tokens cost 5 + 5 + 6.25 + 0.5 = 16.75.
  const double input = static_cast<double>(tokens.input) * prices.input / 1'000'000.0;
  const double output = static_cast<double>(tokens.output) * prices.output / 1'000'000.0;
  const double cache_creation = static_cast<double>(tokens.cache_creation) * (prices.input * 1.25) / 1'000'000.0;
  const double cache_read = static_cast<double>(tokens.cache_read) * (prices.input * 0.1) / 1'000'000.0;
  return ((input + output) + cache_creation) + cache_read;
}

TaskUsage task_usage_of_sessions(std::string_view project_id, const std::set<std::string>& session_ids) {
  ModelTotals totals;
  for (const std::string& session_id : session_ids) {
    // Repeats are recognised within one session, as session_usage starts a new counter for each.
    for (const UsageRecord& record : session_usage(project_id, session_id)) totals.of(record.model).add(record.tokens);
  }
  TaskUsage usage;
  for (UsageRecord& record : totals.take()) {
    // Priced before the model name is moved into the result below.
    const double cost = usage_cost_usd(record.model, record.tokens);
    usage.tokens.add(record.tokens);
    usage.total_cost_usd += cost;
    usage.by_model.push_back(ModelUsage{std::move(record.model), record.tokens, cost});
  }
  return usage;
}

Result<TaskUsage> compute_task_usage(ProjectStore& store, std::string_view project_id,
                                     std::string_view task_id) {
  const std::vector<Event> events = CORVANITE_TRY(load_task_events(store, task_id));
  // The set drops repeated ids, since a session that starts, pauses and stops names itself each
  // time, and its order decides which model comes first in by_model.
  std::set<std::string> session_ids;
  for (const Event& event : events) {
    if (const std::string* session_id = session_of(event.payload)) session_ids.insert(*session_id);
  }
  return task_usage_of_sessions(project_id, session_ids);
}

}  // namespace corvanite
