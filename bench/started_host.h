// A started browser host for the benchmarks that time a figure end to end, as the
// page meets it: `corvanite --serve --port 0` on a data folder of the caller's, with
// a token of the benchmarks' own, killed with the object.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "support/spawned_process.h"

namespace corvanite::bench {

// The bearer token every started host accepts.
inline constexpr const char* kServeToken = "bench-serve-token";

// The executable the host benchmarks start: CORVANITE_BIN when set, else the one built.
std::string corvanite_binary();

class StartedHost {
 public:
  // Returns once the host has printed its address (port() stays 0 when it did not
  // within 30 seconds). `root` holds the data folder ("data"), HOME and the settings.
  explicit StartedHost(const std::filesystem::path& root);

  int port() const { return port_; }
  pid_t pid() const { return process_.pid(); }
  std::string error_output() const { return process_.err(); }

 private:
  testing::SpawnedProcess process_;
  int port_ = 0;
};

}  // namespace corvanite::bench
