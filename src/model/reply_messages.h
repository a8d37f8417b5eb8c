// The messages of a service's error reply, read from the start of it that the HTTP
// client kept (a few KB, platform/http_client.h): the texts at one place of its JSON
// ("errors", each element, "message"), without building a value tree, so that no
// reply is parsed beyond that start however it nests. A message that the cut ends in
// is taken as far as it came. Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

struct ReplyMessages {
  // The start reads as JSON: whole, or, when the reply was cut, up to the cut.
  bool json = false;
  std::vector<std::string> messages;  // in the order they stand
  bool last_cut = false;              // the last message ends where the reply was cut

  // The messages joined by "; " as an error text, saying the cut after a last
  // message that ran to it (`unread`: the bytes the reply went on for, when known).
  std::string text(std::optional<std::uint64_t> unread) const;
};

// `path` names object keys, and "*" for every element of an array; the texts found
// there are the messages (other values are passed over).
ReplyMessages reply_messages(std::string_view start, bool cut, std::initializer_list<std::string_view> path);

}  // namespace corvanite
