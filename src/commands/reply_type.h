// The front end's name for the type of a command's reply, from the C++ result of its
// handler: the records the page declares under the same name (ui/src/store/types.ts),
// strings, numbers, flags, lists and optionals of them; anything else is "unknown".
// Used to write the page's list of commands (see commands_ts.cc); plain constants.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/error.h"

namespace corvanite {

struct CodeTreeNode;
struct CloudProject;
struct EnvironmentCheck;
struct Event;
struct FileChange;
struct GithubIssue;
struct Label;
struct LinearIssue;
struct PlanningMessage;
struct Project;
struct RebaseResult;
struct RepoCommits;
struct RepoFile;
struct RepoReview;
struct ResolvedCodeRef;
struct SandboxAvailability;
struct Skill;
struct SyncStatus;
struct Task;
struct TaskSummary;
struct TaskTextMatch;
struct TaskTextSearch;
struct TaskUsage;
struct ToolCallAssessment;
struct TranscriptLine;

namespace reply_type {

template <typename T>
struct Named {
  static constexpr std::string_view name = "unknown";
};
#define CORVANITE_REPLY_NAME(type, ts_name)               \
  template <>                                             \
  struct Named<type> {                                    \
    static constexpr std::string_view name = ts_name;     \
  }
CORVANITE_REPLY_NAME(CodeTreeNode, "CodeTreeNode");
CORVANITE_REPLY_NAME(CloudProject, "CloudProject");
CORVANITE_REPLY_NAME(EnvironmentCheck, "EnvironmentCheck");
CORVANITE_REPLY_NAME(Event, "TaskEvent");
CORVANITE_REPLY_NAME(FileChange, "FileChange");
CORVANITE_REPLY_NAME(GithubIssue, "GithubIssue");
CORVANITE_REPLY_NAME(Label, "Label");
CORVANITE_REPLY_NAME(LinearIssue, "LinearIssue");
CORVANITE_REPLY_NAME(PlanningMessage, "PlanningMessage");
CORVANITE_REPLY_NAME(Project, "Project");
CORVANITE_REPLY_NAME(RebaseResult, "RebaseResult");
CORVANITE_REPLY_NAME(RepoCommits, "RepoCommits");
CORVANITE_REPLY_NAME(RepoFile, "RepoFile");
CORVANITE_REPLY_NAME(RepoReview, "RepoReview");
CORVANITE_REPLY_NAME(ResolvedCodeRef, "ResolvedCodeRef");
CORVANITE_REPLY_NAME(SandboxAvailability, "SandboxAvailability");
CORVANITE_REPLY_NAME(Skill, "Skill");
CORVANITE_REPLY_NAME(SyncStatus, "SyncStatus");
CORVANITE_REPLY_NAME(Task, "Task");
CORVANITE_REPLY_NAME(TaskSummary, "TaskSummary");
CORVANITE_REPLY_NAME(TaskTextMatch, "TaskTextMatch");
CORVANITE_REPLY_NAME(TaskTextSearch, "TaskTextSearch");
CORVANITE_REPLY_NAME(TaskUsage, "TaskUsage");
CORVANITE_REPLY_NAME(ToolCallAssessment, "ToolCallAssessment");
CORVANITE_REPLY_NAME(TranscriptLine, "TranscriptLine");
CORVANITE_REPLY_NAME(std::string, "string");
CORVANITE_REPLY_NAME(bool, "boolean");
#undef CORVANITE_REPLY_NAME

// A type's name with room for one suffix: "T[]" and "T | null" are written by the
// caller around the element's name; a static buffer per type keeps them constant.
template <std::size_t N>
struct Text {
  char chars[N]{};
  std::size_t size = 0;
  constexpr Text(std::string_view a, std::string_view b) {
    for (char c : a) chars[size++] = c;
    for (char c : b) chars[size++] = c;
  }
  constexpr std::string_view view() const { return {chars, size}; }
};

template <typename T>
struct Of;

template <typename T>
inline constexpr std::string_view of = Of<std::remove_cvref_t<T>>::name();

template <typename T>
struct Of {
  static constexpr std::string_view name() {
    if constexpr (std::is_void_v<T>) return "null";
    else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) return "number";
    else return Named<T>::name;
  }
};

template <typename T, typename E>
struct Of<std::expected<T, E>> {
  static constexpr std::string_view name() { return of<T>; }
};

template <typename T>
struct Of<Result<T>> : Of<std::expected<T, Error>> {};

template <typename T>
struct Of<std::vector<T>> {
  static constexpr auto text = Text<of<T>.size() + 2>(of<T>, "[]");
  static constexpr std::string_view name() { return of<T> == "unknown" ? of<T> : text.view(); }
};

template <typename T>
struct Of<std::optional<T>> {
  static constexpr auto text = Text<of<T>.size() + 7>(of<T>, " | null");
  static constexpr std::string_view name() { return of<T> == "unknown" ? of<T> : text.view(); }
};

}  // namespace reply_type

}  // namespace corvanite
