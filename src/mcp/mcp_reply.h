// One answer of the MCP server, before the HTTP layer sends it: every answer has
// status 200, and only its body and content type differ.
#pragma once

#include <string>

namespace corvanite {

struct McpReply {
  std::string body;
  std::string content_type;
  bool operator==(const McpReply&) const = default;
};

}  // namespace corvanite
