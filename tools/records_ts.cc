// Prints the page's record types, ui/src/bridge/records.ts, from the field
// descriptors of the records the back end sends it: the records its commands answer
// with, the enumerations by their wire names, Actor's and the event payload's tagged
// forms, and each event channel with its payload. A required or defaulted field is
// `key: T`, a nullable one `key: T | null`, one left out when absent `key?: T`.
// `make records-ts` writes the file; the ctest records_ts fails while the committed
// file differs from this output.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/reply_shapes.h"
#include "git/review_record_shapes.h"
#include "integrations/github_shapes.h"
#include "integrations/linear_shapes.h"
#include "model/event_shapes.h"
#include "model/page_event_shapes.h"
#include "model/record_shapes.h"
#include "sync/wire_record_shapes.h"

namespace corvanite::json_detail {
namespace {

template <class T>
inline constexpr bool kIsVector = false;
template <class T>
inline constexpr bool kIsVector<std::vector<T>> = true;

// The page's name of a record: its C++ name, but for the log's Event, which would
// take the name of the DOM's Event type.
template <class R>
constexpr std::string_view page_name() {
  if constexpr (std::is_same_v<R, Event>) {
    return "TaskEvent";
  } else {
    return JsonShape<R>::name;
  }
}

// One address per C++ type, to tell types apart by.
template <class T>
inline constexpr char kTypeTag = 0;

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// `export type Name = A | B;`, one alternative a line when they do not fit on one.
std::string union_type(std::string_view name, const std::vector<std::string>& alternatives) {
  std::string line;
  for (const std::string& alternative : alternatives) line += (line.empty() ? "" : " | ") + alternative;
  const std::string head = "export type " + std::string(name) + " =";
  if (head.size() + 1 + line.size() + 1 <= 100) return head + " " + line + ";\n";
  std::string text = head;
  for (const std::string& alternative : alternatives) text += "\n  | " + alternative;
  return text + ";\n";
}

// The declarations of the page's types, each written once, after the types it names.
class RecordsTs {
 public:
  template <class... Payloads>
  void declare_events(std::tuple<Payloads...>*) {
    std::string map = "// Each event channel's payload.\nexport interface PageEvents {\n";
    ((map += "  " + quoted(Payloads::channel) + ": " + type_of<Payloads>() + ";\n"), ...);
    out_ += "\n" + map + "}\n\nexport type PageEventName = keyof PageEvents;\n";
  }

  template <class T>
  std::string type_of() {
    if constexpr (std::is_same_v<T, std::string>) {
      return "string";
    } else if constexpr (std::is_same_v<T, bool>) {
      return "boolean";
    } else if constexpr (std::is_arithmetic_v<T>) {
      return "number";
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
      return "unknown";
    } else if constexpr (kIsVector<T>) {
      const std::string element = type_of<typename T::value_type>();
      return (element.find(' ') == std::string::npos ? element : "(" + element + ")") + "[]";
    } else if constexpr (WireEnum<T>) {
      return declare<T>(EnumNames<T>::type_name, [] { return enum_type<T>(); });
    } else if constexpr (std::is_same_v<T, Actor>) {
      return declare<T>("Actor", [] { return actor_type(); });
    } else if constexpr (std::is_same_v<T, EventPayload>) {
      return declare<T>("EventPayload", [this] { return payload_type(); });
    } else {
      static_assert(ShapedRecord<T>, "a type the page reads has a shape, or a case here");
      return declare<T>(page_name<T>(), [this] { return record_type<T>(); });
    }
  }

  const std::string& text() const { return out_; }

 private:
  // The name, after its declaration has been written: the first time a type is met,
  // `write_declaration` gives it (the types it names are declared on the way). The
  // name is taken first, so a record may name itself. Two C++ types of one page
  // name stop the program.
  template <class T, class WriteDeclaration>
  std::string declare(std::string_view name, WriteDeclaration write_declaration) {
    const auto [it, fresh] = owners_.emplace(std::string(name), &kTypeTag<T>);
    if (it->second != &kTypeTag<T>) {
      std::fprintf(stderr, "two types are called %.*s on the page\n", static_cast<int>(name.size()), name.data());
      std::exit(1);
    }
    if (fresh) {
      const std::string declaration = write_declaration();
      out_ += "\n" + declaration;
    }
    return std::string(name);
  }

  template <class E>
  static std::string enum_type() {
    std::vector<std::string> names;
    for (std::string_view name : EnumNames<E>::names) names.push_back(quoted(name));
    return union_type(EnumNames<E>::type_name, names);
  }

  static std::string actor_type() {
    std::vector<std::string> kinds;
    for (std::size_t i = 0; i < EnumNames<ActorKind>::names.size(); ++i) {
      const auto kind = static_cast<ActorKind>(i);
      std::string form = "{ " + std::string(kActorKindKey) + ": " + quoted(wire_name(kind));
      if (actor_carries_id(kind)) form += "; " + std::string(kActorIdKey) + ": string";
      kinds.push_back(form + " }");
    }
    return union_type("Actor", kinds);
  }

  // A field as `key: T`, `key: T | null` or `key?: T`.
  template <class R, std::size_t I>
  std::string field_text() {
    using Field = FieldAt<R, I>;
    using Value = typename Field::Value;
    std::string key(field_key<R, I>());
    if constexpr (kIsOptional<Value>) {
      const std::string type = type_of<typename Value::value_type>();
      if constexpr (Field::rule == FieldRule::Omitted) {
        return key + "?: " + type;
      } else {
        return key + ": " + type + " | null";
      }
    } else {
      return key + ": " + type_of<Value>();
    }
  }

  template <class R>
  std::vector<std::string> field_texts() {
    std::vector<std::string> fields;
    each_field_while<R>([&](auto index) {
      fields.push_back(field_text<R, decltype(index)::value>());
      return true;
    });
    return fields;
  }

  template <class R>
  std::string record_type() {
    std::string text = "export interface " + std::string(page_name<R>()) + " {\n";
    for (const std::string& field : field_texts<R>()) text += "  " + field + ";\n";
    return text + "}\n";
  }

  // Each variant as one object type: its tag, then its fields.
  std::string payload_type() {
    std::vector<std::string> variants;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (variants.push_back(variant_type<I>()), ...);
    }(std::make_index_sequence<std::variant_size_v<EventPayload>>{});
    return union_type("EventPayload", variants);
  }

  template <std::size_t I>
  std::string variant_type() {
    std::string text = "{ " + std::string(kEventPayloadTagKey) + ": " + quoted(kEventTypeNames[I]);
    for (const std::string& field : field_texts<std::variant_alternative_t<I, EventPayload>>()) text += "; " + field;
    return text + " }";
  }

  std::map<std::string, const char*> owners_;
  std::string out_;
};

std::string records_ts() {
  RecordsTs records;
  // The records the commands answer with; the types they name follow them in.
  records.type_of<Task>();
  records.type_of<TaskSummary>();
  records.type_of<TaskTextMatch>();
  records.type_of<TaskTextSearch>();
  records.type_of<Event>();
  records.type_of<Label>();
  records.type_of<PlanningMessage>();
  records.type_of<Project>();
  records.type_of<RepoFile>();
  records.type_of<TranscriptLine>();
  records.type_of<RepoReview>();
  records.type_of<RepoCommits>();
  records.type_of<CloudProject>();
  records.type_of<AuthCallbackResponse>();
  records.type_of<LinearIssue>();
  records.type_of<GithubIssue>();
  records.declare_events(static_cast<PageEvents*>(nullptr));
  return "// The records the back end sends the page, as its commands answer them and its\n"
         "// events carry them. Written by `make records-ts` from the back end's field\n"
         "// descriptors; do not edit by hand.\n" +
         records.text();
}

}  // namespace
}  // namespace corvanite::json_detail

int main() {
  const std::string text = corvanite::json_detail::records_ts();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
