// Protection of API keys and tokens at rest: values are sealed with AES-256-GCM
// under a random key of this user, kept in a file of mode 0600 in a 0700 folder
// under $XDG_CONFIG_HOME/corvanite/ (default ~/.config/corvanite/), outside the data
// directory. Sealed values carry a version prefix; a value without it is one
// written in the clear by an earlier layout and is returned as it is.
// Safe from any thread: the key file is created once, atomically, and then only read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"

namespace corvanite {

// The prefix that marks a sealed value.
inline constexpr std::string_view kSealedValuePrefix = "protected:v1:";

// The sealed form of `plain`: the prefix and hex text of nonce, cipher text and tag.
// The empty text stays empty (there is nothing to hide). Creates the key file on
// first use. Errors never include the value.
Result<std::string> seal_secret(std::string_view plain);

// The plain value of a stored one: unsealed when it carries the prefix (a failure
// to decrypt is an error, never the stored text), else the text as stored.
Result<std::string> unseal_secret(std::string_view stored);

bool is_sealed_secret(std::string_view stored);

// Where the key file lives (it need not exist yet).
Result<std::filesystem::path> secret_key_path();

}  // namespace corvanite
