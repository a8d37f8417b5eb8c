/*
 * Builds a child's environment as owned strings that can be edited by name, then exposed as a C
 * pointer array.
 */
#include "platform/exec_words.h"

#include <algorithm>

extern char** environ;

namespace corvanite {

std::vector<std::string> inherited_environment_entries() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with(kOwnVariablePrefix)) entries.emplace_back(*entry);
  }
  return entries;
}

void set_environment_entry(std::vector<std::string>& entries, const std::string& name,
                           const std::optional<std::string>& value) {
  // The "=" keeps longer names from matching: setting PATH leaves an entry PATHEXT=x alone.
  const std::string prefix = name + "=";
  // Every duplicate of the name goes, so at most the one entry added below remains.
  std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
  if (value) entries.push_back(prefix + *value);
}

std::vector<char*> null_terminated(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  pointers.reserve(words.size() + 1);
  for (auto& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace corvanite
