// Every shape the program reads from outside, found from the readers themselves
// (each lists what it reads when it is built: model/outside_reading.h; this test
// executable links every library whole, so every reader is there): every text, list,
// number and value passed on must have a bound, every nested record must end, and
// each bound must hold where the reader reads it, a value at it read and one past it
// refused naming the field and the bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/content_bounds.h"
#include "model/outside_reading.h"

namespace corvanite {
namespace {

using nlohmann::json;
using Kind = OutsideField::Kind;

std::string shown_key(const OutsideField& field) { return field.key.empty() ? "[]" : field.key; }

// What of the field (and what lies inside it) has no bound, as "path: why".
void find_unbounded(const OutsideField& field, const std::string& path, std::vector<std::string>& out) {
  const auto missing = [&](std::string why) { out.push_back(path + ": " + why); };
  switch (field.kind) {
    case Kind::Text:
      if (field.text.field.empty() || field.text.max == 0 || field.text.unit == BoundUnit::Entries) {
        missing("a text without a bound");
      }
      return;
    case Kind::Number:
      if (field.number.field.empty() || field.number.min > field.number.max) missing("a number without a range");
      return;
    case Kind::Value:
      if (field.value.field.empty() || field.value.max_bytes == 0 || field.value.max_depth <= 0) {
        missing("a value passed on without a depth and size");
      }
      return;
    case Kind::List:
      if (field.text.field.empty() || field.text.max == 0 || field.text.unit != BoundUnit::Entries) {
        missing("a list without a bound of its entries");
      }
      find_unbounded(field.children.at(0), path + "[]", out);
      return;
    case Kind::Record:
      if (field.recursive) missing("a record nested in itself, without a bound of its depth");
      for (const OutsideField& child : field.children) find_unbounded(child, path + "." + child.key, out);
      return;
    case Kind::Fixed: return;
    case Kind::Unknown: missing("a value of a type no bound covers (" + field.type_name + ")"); return;
  }
}

// A value of the field that its reader takes: its required fields at their smallest.
json smallest(const OutsideField& field) {
  switch (field.kind) {
    case Kind::Text: return "";
    case Kind::Number: return std::clamp<std::int64_t>(0, field.number.min, field.number.max);
    case Kind::List: return json::array();
    case Kind::Fixed: return json::parse(field.example);
    case Kind::Record: {
      json record = json::object();
      for (const OutsideField& child : field.children) {
        if (child.required) record[child.key] = smallest(child);
      }
      return record;
    }
    default: return nullptr;
  }
}

// The fields from the document down to a bounded leaf, each leaf once.
using Path = std::vector<const OutsideField*>;
void find_leaves(const OutsideField& field, Path& path, std::vector<Path>& out) {
  path.push_back(&field);
  if (field.kind == Kind::Text || field.kind == Kind::Number || field.kind == Kind::Value ||
      field.kind == Kind::List) {
    out.push_back(path);
  }
  if (!field.recursive && (field.kind == Kind::Record || field.kind == Kind::List)) {
    for (const OutsideField& child : field.children) find_leaves(child, path, out);
  }
  path.pop_back();
}

std::string path_text(const Path& path) {
  std::string text;
  for (std::size_t i = 1; i < path.size(); ++i) text += (path[i]->key.empty() ? "" : ".") + shown_key(*path[i]);
  return text.empty() ? "(document)" : text;
}

// The smallest document that holds the path, with `leaf` at its end.
json document_with(const Path& path, std::size_t at, json leaf) {
  if (at + 1 == path.size()) return leaf;
  const OutsideField& field = *path[at];
  json inner = document_with(path, at + 1, std::move(leaf));
  if (field.kind == Kind::List) return json::array({std::move(inner)});
  json record = smallest(field);
  record[path[at + 1]->key] = std::move(inner);
  return record;
}

// The leaf as JSON text at its bound (past = false) or one past it, with the refusal
// it brings then; none when the bound is its type's own.
struct Probe {
  std::string text;
  std::string refusal;
};
std::optional<Probe> probe(const OutsideField& leaf, bool past) {
  switch (leaf.kind) {
    case Kind::Text: {
      const std::size_t size = leaf.text.max + (past ? 1 : 0);
      return Probe{json(std::string(size, 'x')).dump(), over_bound_text(leaf.text.field, leaf.text)};
    }
    case Kind::List: {
      const std::string entry = smallest(leaf.children.at(0)).dump();
      std::string text = "[";
      for (std::size_t i = 0; i < leaf.text.max + (past ? 1 : 0); ++i) text += (i ? "," : "") + entry;
      return Probe{text + "]", over_bound_text(leaf.text.field, leaf.text)};
    }
    case Kind::Number: {
      const NumberBound& range = leaf.number;
      if (!past) return Probe{std::to_string(range.max), ""};
      if (range.max < leaf.type_max) return Probe{std::to_string(range.max + 1), out_of_range_text(range)};
      if (range.min > leaf.type_min) return Probe{std::to_string(range.min - 1), out_of_range_text(range)};
      return std::nullopt;
    }
    case Kind::Value: {
      // A string's compact text is its bytes and two quotes.
      const std::size_t bytes = leaf.value.max_bytes - 2 + (past ? 1 : 0);
      return Probe{json(std::string(bytes, 'v')).dump(), std::string(leaf.value.field) + " is longer than " +
                                                             std::to_string(leaf.value.max_bytes) + " bytes"};
    }
    default: return std::nullopt;
  }
}

// The document's text with the probe's text at the leaf, spliced in as text so that
// the largest values are built once.
std::string probe_document(const Path& path, const std::string& leaf_text) {
  const std::string marker = "\x01leaf\x01";
  const std::string text = document_with(path, 0, marker).dump();
  const std::string quoted = json(marker).dump();
  const std::size_t at = text.find(quoted);
  return text.substr(0, at) + leaf_text + text.substr(at + quoted.size());
}

TEST(OutsideBounds, TheReadersOfInputFromOutsideAreListed) {
  std::set<std::string> names;
  for (const OutsideReader& reader : outside_readers()) names.insert(reader.name);
  // The listing is by construction; this only shows that the libraries were linked
  // whole, so that a reader of every layer is there.
  for (const char* one : {"EventPayload::TitleChanged", "PullResponse", "SearchIssuesResponse", "list of GithubIssue",
                          "HookBody", "TitleArgument"}) {
    EXPECT_TRUE(names.contains(one)) << one;
  }
}

TEST(OutsideBounds, EveryTextListNumberAndValueReadFromOutsideHasABound) {
  std::vector<std::string> unbounded;
  for (const OutsideReader& reader : outside_readers()) find_unbounded(reader.document, reader.name, unbounded);
  EXPECT_EQ(unbounded, std::vector<std::string>{});
}

TEST(OutsideBounds, EveryReaderReadsAFieldAtItsBoundAndRefusesItPastItNamingFieldAndBound) {
  std::size_t probed = 0;
  for (const OutsideReader& reader : outside_readers()) {
    std::vector<Path> leaves;
    Path path;
    find_leaves(reader.document, path, leaves);
    ASSERT_EQ(reader.refusal_of(smallest(reader.document).dump()), std::nullopt) << reader.name;
    for (const Path& leaf_path : leaves) {
      const OutsideField& leaf = *leaf_path.back();
      const std::string where = reader.name + " " + path_text(leaf_path);
      if (auto at = probe(leaf, false)) {
        EXPECT_EQ(reader.refusal_of(probe_document(leaf_path, at->text)), std::nullopt) << where << " at its bound";
      }
      if (auto past = probe(leaf, true)) {
        EXPECT_EQ(reader.refusal_of(probe_document(leaf_path, past->text)), past->refusal) << where << " past it";
        ++probed;
      }
    }
  }
  EXPECT_GT(probed, 100u);
}

// Every place of the back end that reads JSON text or a value tree other than through
// a reader of outside input (read_outside_*, read_arguments), and why it may: what it
// reads is the program's own, the page's, or comes from outside whole within a bound
// of its own, read without record shapes. A new place fails here until it is read
// through a declared shape or named with its reason.
TEST(OutsideBounds, EveryOtherReaderOfJsonIsNamedWithWhyItNeedsNoShape) {
  const std::map<std::string, std::string> named = {
      {"src/model/actor.cc", "the program's stored actors"},
      {"src/model/task.cc", "the program's stored tasks"},
      {"src/model/task_summary.cc", "the program's stored tasks"},
      {"src/model/task_text_search.cc", "the program's stored tasks"},
      {"src/model/planning_message.cc", "the program's planning transcripts"},
      {"src/model/enums.cc", "the page's command arguments; what they make is checked as it is recorded"},
      {"src/model/code_ref.cc", "the page's command arguments; what they make is checked as it is recorded"},
      {"src/model/event_payload.cc", "the payload readers' own listing of their shapes"},
      {"src/platform/page_call.cc", "the page's command calls"},
      {"src/platform/desktop/desktop_host.cc", "the page's command calls"},
      {"src/sync/sync_engine.cc", "the program's own status text"},
      {"src/agent/session_processes.cc", "the program's notes of its sessions"},
      {"src/agent/sandbox_mount_points.cc", "the program's notes of a sandbox"},
      {"src/git/step_notes.cc", "the program's notes of a step"},
      {"src/store/operation_notes.cc", "the program's notes of an operation"},
      {"src/agent/agent_runtime.cc", "the program's notes of a sandbox"},
      {"src/git/put_aside.cc", "the program's notes of what it put aside"},
      {"src/sync/wire_records.cc",
       "a pulled event that does not read, looked at again for its id and place, each within its field's bound"},
      {"src/mcp/mcp_endpoint.cc", "parsed, then read as McpRequest"},
      {"src/mcp/hook_endpoint.cc", "parsed, then read as HookBody"},
      {"src/agent/agent_registration.cc", "agent settings files, 1 MiB at most, of which only rule lists are taken"},
      {"src/agent/planning_run.cc", "the agent's stream lines, of which only texts it shows are taken"},
      {"src/ai/anthropic_client.cc", "the AI provider's reply, 1 MiB at most"},
      {"src/ai/tool_call_rating.cc", "the AI provider's rating, clamped to 0..10, within the reply's 1 MiB"},
      {"src/model/reply_messages.cc", "a failing reply's kept start of a few KB, only for its messages"},
      {"src/store/transcripts.cc", "the agent's transcript lines, within the bounds of a line and a transcript"},
      {"src/store/usage.cc", "the agent's transcript lines: token figures saturate, within a line's bound"},
  };
  const std::regex generic(
      R"(parse_json_value\(|[jJ]son::parse\(|sax_parse\(|read_document<|read_value_tree<|JsonDocument )");
  const std::filesystem::path source(CORVANITE_SOURCE_DIR);
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(source / "src")) {
    const std::string name = std::filesystem::relative(entry.path(), source).string();
    if (!entry.is_regular_file() || (!name.ends_with(".cc") && !name.ends_with(".h"))) continue;
    // The readers themselves.
    if (name.starts_with("src/model/json_") || name.starts_with("src/model/outside_reading") ||
        name.starts_with("src/util/json_view")) {
      continue;
    }
    std::ifstream file(entry.path());
    std::stringstream text;
    text << file.rdbuf();
    if (std::regex_search(text.str(), generic)) found.insert(name);
  }
  std::set<std::string> expected;
  for (const auto& [name, why] : named) expected.insert(name);
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace corvanite
