// Which git config makes git run a program or read more config: a repository's
// config that an agent could have written is read with `git config --file`, which
// runs nothing, and judged here before any git runs under it. Safe from any thread.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace corvanite {

// Whether a config variable, as `git config --list` names it (section and key in
// lower case, a subsection as written), makes git run a program or read more
// config: core.fsmonitor, core.hooksPath, core.pager, alias.*, filter.*, pager.*,
// diff.external, diff.<driver>.command and .textconv, gpg.program, include.path...
bool config_key_runs_program(std::string_view name);

// A setting a config may hold although its key runs a program, because its value is
// one the program put there itself (the repository's own hooks folder).
struct AllowedSetting {
  std::string_view name;  // lower case, as config_key_runs_program takes it
  std::string value;
};

// Whether a config file sets nothing that runs a program but the allowed settings; a
// missing file sets nothing, a file git cannot read counts as unsafe.
bool config_file_is_inert(const std::filesystem::path& file, std::span<const AllowedSetting> allowed = {});

}  // namespace corvanite
