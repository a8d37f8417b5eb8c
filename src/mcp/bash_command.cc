/*
 * Splits a command line into words in one pass and gives none as soon as it proves to be more than
 * one plain command. split_shell_words decides where words and quotes begin and end, while
 * WordBuilder gathers the text and notes what the shell would rewrite; quoted and escaped
 * characters go through add_quoted, which never sets that mark.
 */
#include "mcp/bash_command.h"

#include "util/text.h"

namespace corvanite {

std::string bash_command_of(const nlohmann::json& tool_input) {
  if (!tool_input.is_object()) return {};
  const auto command = tool_input.find("command");
  if (command == tool_input.end() || !command->is_string()) return {};
  return command->get<std::string>();
}

bool has_shell_operators(std::string_view command) {
  return command.find_first_of("<>;&|$`\n") != std::string_view::npos;
}

namespace {

// Builds one word at a time while split_shell_words walks the line.
class WordBuilder {
 public:
  void add_quoted(char c) {
    current_.text.push_back(c);
    started_ = true;
    after_assignment_ = false;
  }

  void add_unquoted(char c) {
    if (c == '*' || c == '?' || c == '[') current_.expands = true;
    // In "A=~/x" the "~" follows an unquoted "=" and marks the word; in "a~b" it is neither first
    // nor after one, so it does not.
    if (c == '~' && (!started_ || after_assignment_)) current_.expands = true;
    if (c == '{') open_brace_ = true;
    // A closing brace counts only after an opening one in the same word: "a{b,c}" is marked, and
    // so is "{}", but "}{" is not.
    if (c == '}' && open_brace_) current_.expands = true;
    after_assignment_ = c == '=' || c == ':';
    current_.text.push_back(c);
    started_ = true;
  }

  // A quote pair makes a word even when it is empty ('' is one empty word).
  void mark_started() { started_ = true; }
  bool started() const { return started_; }

  // In a run of blanks, each one after the first finds nothing started and adds no word.
  void finish(std::vector<ShellWord>& words) {
    if (started_) words.push_back(std::move(current_));
    *this = WordBuilder();
  }

 private:
  ShellWord current_;
  bool started_ = false;
  bool after_assignment_ = false;
  bool open_brace_ = false;
};

// The characters a backslash escapes inside double quotes; before any other the
// backslash stays.
bool escapable_in_double_quotes(char c) { return c == '"' || c == '\\' || c == '$' || c == '`'; }

}  // namespace

std::optional<std::vector<ShellWord>> split_shell_words(std::string_view command) {
  command = trim_white_space(command);
  // The test ignores quoting, so "echo 'a;b'" gives none too; trimming first keeps a line feed at
  // the end from doing the same.
  if (has_shell_operators(command)) return std::nullopt;
  std::vector<ShellWord> words;
  WordBuilder word;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t') {
      word.finish(words);
    } else if (c == '#' && !word.started()) {
      break;  // a comment: the shell ignores the rest of the line
    } else if (c == '(' || c == ')') {
      return std::nullopt;
    } else if (c == '\\') {
      if (++i == command.size()) return std::nullopt;
      word.add_quoted(command[i]);
    } else if (c == '\'') {
      const std::size_t end = command.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      word.mark_started();
      // Ends on the closing quote, which the outer loop then steps over.
      for (++i; i < end; ++i) word.add_quoted(command[i]);
    } else if (c == '"') {
      word.mark_started();
      for (++i;; ++i) {
        if (i >= command.size()) return std::nullopt;
        if (command[i] == '"') break;
        // The input "a\"b" loses its backslash, while "a\tb" keeps it.
        if (command[i] == '\\' && i + 1 < command.size() && escapable_in_double_quotes(command[i + 1])) ++i;
        word.add_quoted(command[i]);
      }
    } else {
      word.add_unquoted(c);
    }
  }
  // The last word has no blank after it to finish it.
  word.finish(words);
  return words;
}

std::optional<std::vector<std::string>> shell_word_texts(std::string_view command) {
  auto words = split_shell_words(command);
  if (!words) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(words->size());
  for (ShellWord& word : *words) texts.push_back(std::move(word.text));
  return texts;
}

}  // namespace corvanite
