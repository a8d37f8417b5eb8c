#include "model/reply_messages.h"

#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "util/error_text.h"

namespace corvanite {
namespace {

using Json = nlohmann::json;

// Walks the reply's events and keeps the texts that stand at the path.
class MessageFinder : public nlohmann::json_sax<Json> {
 public:
  MessageFinder(std::span<const std::string_view> path, std::size_t size) : path_(path), size_(size) {}

  ReplyMessages found;
  bool ended_at_cut = false;  // the text ran out rather than broke

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool string(string_t& text) override {
    if (next_depth() == path_.size()) found.messages.push_back(std::move(text));
    return value();
  }
  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& key) override {
    Frame& top = frames_.back();
    top.key_matches = top.depth && *top.depth < path_.size() && path_[*top.depth] == key;
    top.awaiting_key = false;
    return true;
  }

  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception&) override {
    // The lexer reports running out of text one past its end.
    ended_at_cut = position > size_;
    if (!ended_at_cut || last_token.empty() || last_token.front() != '"') return false;
    const bool at_key = !frames_.empty() && !frames_.back().is_array && frames_.back().awaiting_key;
    if (at_key || next_depth() != path_.size()) return false;
    if (auto partial = unfinished_string(last_token)) {
      found.messages.push_back(std::move(*partial));
      found.last_cut = true;
    }
    return false;
  }

 private:
  struct Frame {
    std::optional<std::size_t> depth;  // path elements this container stands at; none: off the path
    bool is_array = false;
    bool key_matches = false;
    bool awaiting_key = true;
  };

  // The path depth of the value about to come; none when it is off the path.
  std::optional<std::size_t> next_depth() const {
    if (frames_.empty()) return std::size_t{0};
    const Frame& top = frames_.back();
    if (!top.depth || *top.depth >= path_.size()) return std::nullopt;
    const bool matches = top.is_array ? path_[*top.depth] == "*" : top.key_matches;
    return matches ? std::optional(*top.depth + 1) : std::nullopt;
  }
  bool value() {
    if (!frames_.empty() && !frames_.back().is_array) frames_.back().awaiting_key = true;
    return true;
  }
  bool open(bool is_array) {
    frames_.push_back({next_depth(), is_array});
    return true;
  }
  bool close() {
    frames_.pop_back();
    return value();
  }

  // A string token the text ended in, as the characters that came: its escapes
  // read, an escape the cut broke left out.
  static std::optional<std::string> unfinished_string(const std::string& token) {
    std::string quoted = token;
    for (int tries = 0; tries < 7 && quoted.size() > 0; ++tries) {
      const Json text = Json::parse(quoted + "\"", nullptr, /*allow_exceptions=*/false);
      if (text.is_string()) return text.get<std::string>();
      quoted.pop_back();
    }
    return std::nullopt;
  }

  std::span<const std::string_view> path_;
  std::size_t size_;
  std::vector<Frame> frames_;
};

}  // namespace

std::string ReplyMessages::text(std::optional<std::uint64_t> unread) const {
  ErrorTextIntake text;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) text.add("; ");
    text.add(messages[i]);
  }
  if (last_cut) text.add_unread(unread);
  return text.text();
}

ReplyMessages reply_messages(std::string_view start, bool cut, std::initializer_list<std::string_view> path) {
  MessageFinder finder(std::span(path.begin(), path.size()), start.size());
  const bool whole = Json::sax_parse(start, &finder);
  finder.found.json = whole || (cut && finder.ended_at_cut);
  if (!finder.found.json) return {};
  return std::move(finder.found);
}

}  // namespace corvanite
