/*
 * The three commands each run one store function inside with_project_store and return its result
 * or error unchanged. The rest writes the usage as JSON: to_json_text hands write_task_usage to
 * record_to_json_text, and that writes the totals and then one object per model. Totals and models
 * share write_token_counts, which keeps their four token keys the same in name and order.
 */
#include "commands/task_history_commands.h"

#include "model/json_records.h"
#include "model/json_writer.h"
#include "store/store_phases.h"
#include "store/task_projection.h"
#include "store/task_reads.h"

namespace corvanite {
namespace {

// Writes fields only and opens no object, so the caller must have begun one and must end it.
void write_token_counts(JsonWriter& writer, const TokenCounts& tokens) {
  writer.uint_field("inputTokens", tokens.input);
  writer.uint_field("outputTokens", tokens.output);
  writer.uint_field("cacheCreationTokens", tokens.cache_creation);
  writer.uint_field("cacheReadTokens", tokens.cache_read);
}

void write_model_usage(JsonWriter& writer, const ModelUsage& usage) {
  writer.begin_object();
  writer.string_field("model", usage.model);
  write_token_counts(writer, usage.tokens);
  writer.double_field("costUsd", usage.cost_usd);
  writer.end_object();
}

void write_task_usage(JsonWriter& writer, const TaskUsage& usage) {
  writer.begin_object();
  write_token_counts(writer, usage.tokens);
  writer.double_field("totalCostUsd", usage.total_cost_usd);
  writer.key("byModel");
  // The array is written even when there are no models, so a reader finds "byModel":[] and never a
  // missing key. Its entries keep the order of by_model.
  writer.begin_array();
  for (const ModelUsage& model : usage.by_model) write_model_usage(writer, model);
  writer.end_array();
  writer.end_object();
}

}  // namespace

std::string to_json_text(const TaskUsage& usage) { return record_to_json_text(usage, write_task_usage); }

Result<std::vector<Event>> list_events(AppState& state, const std::string& project_id, const std::string& task_id,
                                       const std::optional<std::string>& after,
                                       const std::optional<std::string>& before,
                                       const std::optional<std::uint32_t>& limit) {
  // The three limits go to the store as sent. With no `after`, a `before` and a limit of 50, the
  // reply is the 50 events just before that one, which is how a reader pages back through a long
  // log.
  const EventWindow window{after, before, limit};
  return with_project_store(state.db, project_id,
                            [&](ProjectStore& store) { return load_task_events(store, task_id, window); });
}

Result<TaskUsage> task_usage(AppState& state, const std::string& project_id, const std::string& task_id) {
  return with_project_store(state.db, project_id,
                            [&](ProjectStore& store) { return compute_task_usage(store, project_id, task_id); });
}

Result<void> rebuild_projections(AppState& state, const std::string& project_id) {
  return with_project_store(state.db, project_id, [](ProjectStore& store) { return rebuild_task_state(store); });
}

}  // namespace corvanite
