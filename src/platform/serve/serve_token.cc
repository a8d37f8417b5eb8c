/*
 * Supplies the access token for a run and checks request headers against it. The token is taken
 * unchanged from the environment or drawn from OpenSSL's random generator. bearer_matches then
 * compares a header with it, and percent_encode rewrites text so that a URL fragment can carry it.
 */
#include "platform/serve/serve_token.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <cctype>
#include <cstdlib>

namespace corvanite {

std::expected<std::string, std::string> make_serve_token() {
  // An empty token would let "Bearer " through, so it counts as unset.
  if (const char* fixed = std::getenv("CORVANITE_SERVE_TOKEN"); fixed != nullptr && *fixed != '\0') {
    return std::string(fixed);
  }
  std::array<unsigned char, 32> bits{};
  if (RAND_bytes(bits.data(), static_cast<int>(bits.size())) != 1) {
    return std::unexpected(std::string("could not make a random access token"));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  // High four bits first, so 0x3f becomes "3f" and the 32 bytes give 64 digits.
  for (unsigned char byte : bits) {
    token += kHex[byte >> 4];
    token += kHex[byte & 0xf];
  }
  return token;
}

bool bearer_matches(std::string_view authorization, std::string_view token) {
  constexpr std::string_view kScheme = "bearer ";
  // The size test keeps the loop and substr inside the header; an empty token matches nothing.
  if (authorization.size() < kScheme.size() || token.empty()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(authorization[i])) != kScheme[i]) return false;
  }
  const std::string_view given = authorization.substr(kScheme.size());
  // The length is not secret; the contents are compared without an early exit.
  return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because isalnum and the shifts below need non-negative values; a space (0x20)
  // becomes "%20".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

}  // namespace corvanite
