#include "util/uuid.h"

#include <cctype>

#include <uuid/uuid.h>

namespace corvanite {

std::string new_uuid() {
  uuid_t raw;
  uuid_generate_random(raw);  // version 4, from the kernel's random source
  char text[37];
  uuid_unparse_lower(raw, text);
  return std::string(text, 36);
}

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place != (c == '-')) return false;
    if (!hyphen_place && !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace corvanite
