/*
 * Turns an error's kind and detail into its display text, and system error codes into Io errors.
 */
#include "util/error.h"

namespace corvanite {

std::string Error::message() const {
  switch (kind_) {
    case Kind::Database: return "database error: " + detail_;
    case Kind::Serialization: return "serialization error: " + detail_;
    case Kind::DataDir: return "could not resolve the Corvanite data directory";
    case Kind::Io: return "io error: " + detail_;
    case Kind::ProjectNotFound: return "project not found: " + detail_;
    case Kind::TaskNotFound: return "task not found: " + detail_;
    case Kind::LabelNotFound: return "label not found: " + detail_;
    case Kind::InvalidProjectKey: return "invalid project key: " + detail_;
    case Kind::Git:
    case Kind::Mcp:
    case Kind::Other: return detail_;
  }
  // Reached only if kind_ holds no declared Kind, since every case above returns.
  return detail_;
}

// Builds the detail without a prefix; message() then gives "io error: Permission denied (os error
// 13)" for code 13.
Error Error::io(const std::error_code& code) {
  return io(code.message() + " (os error " + std::to_string(code.value()) + ")");
}

}  // namespace corvanite
