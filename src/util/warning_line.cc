#include "util/warning_line.h"

#include <cstdio>
#include <string>

namespace corvanite {

void write_warning_line(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace corvanite
