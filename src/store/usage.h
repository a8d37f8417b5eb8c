// Token usage and estimated cost of agent sessions, computed from their transcripts
// on every request (nothing is stored). Pure functions over files: safe from any thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace corvanite {

class ProjectStore;

// Four token sums; additions saturate instead of wrapping.
struct TokenCounts {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  std::uint64_t cache_creation = 0;
  std::uint64_t cache_read = 0;

  void add(const TokenCounts& other);
  bool operator==(const TokenCounts&) const = default;
};

// The usage of one model within one transcript.
struct UsageRecord {
  std::string model;
  TokenCounts tokens;

  bool operator==(const UsageRecord&) const = default;
};

// The usage of one model over a task, with its cost in US dollars.
struct ModelUsage {
  std::string model;
  TokenCounts tokens;
  double cost_usd = 0.0;
};

// The usage of one task: totals over all models, and each model in order of first
// appearance.
struct TaskUsage {
  TokenCounts tokens;
  double total_cost_usd = 0.0;
  std::vector<ModelUsage> by_model;
};

// The per-model usage of one transcript text, models in order of first appearance;
// a reply repeated under the same message id (or, without one, line uuid) counts once.
std::vector<UsageRecord> parse_transcript_usage(std::string_view text);

// parse_transcript_usage of the session's archive, else of its live transcript.
std::vector<UsageRecord> session_usage(std::string_view project_id, std::string_view session_id);

// The estimated cost of one model's figures, from the price table by model name.
double usage_cost_usd(std::string_view model, const TokenCounts& tokens);

// The usage of a task whose session ids are given (each once, in ascending byte
// order): each session's records summed per model, then priced per model.
TaskUsage task_usage_of_sessions(std::string_view project_id, const std::set<std::string>& session_ids);

// The usage of one task of the project: the sessions its session events name (not
// its planning sessions), each once, in ascending byte order. Only the read of the
// task's events can fail; a task without events uses nothing. Session ids that are
// not one plain path component name no transcript and contribute nothing.
Result<TaskUsage> compute_task_usage(ProjectStore& store, std::string_view project_id, std::string_view task_id);

}  // namespace corvanite
