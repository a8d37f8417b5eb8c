// Process entry.
#include <cstdio>
#include <cstring>

#include "app/version.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("corvanite %.*s\n", static_cast<int>(corvanite::kVersion.size()),
                corvanite::kVersion.data());
    return 0;
  }
  std::printf("corvanite %.*s\n", static_cast<int>(corvanite::kVersion.size()),
              corvanite::kVersion.data());
  return 0;
}
