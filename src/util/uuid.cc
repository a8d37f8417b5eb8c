#include "util/uuid.h"

#include <uuid/uuid.h>

namespace corvanite {

std::string new_uuid() {
  uuid_t raw;
  uuid_generate_random(raw);  // version 4, from the kernel's random source
  char text[37];
  uuid_unparse_lower(raw, text);
  return std::string(text, 36);
}

}  // namespace corvanite
