/*
 * Encrypts short secrets with AES-256-GCM so that they can be stored as text: a sealed value is a
 * fixed prefix followed by the lower-case hex of nonce, ciphertext and tag. One key file under the
 * user's config folder serves every value. Sealing makes that file on first use, while unsealing
 * only reads it, since a new key could not open old values. Text without the prefix passes through
 * unsealing unchanged, so sealed and plain values can stand side by side.
 */
#include "store/secret_protection.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "util/file_io.h"
#include "util/home_dir.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

// AES-256 takes a 32-byte key. The nonce and tag sizes below also fix the offsets inside each
// stored value, so changing them makes existing values unreadable.
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
using SecretKey = std::array<unsigned char, kKeySize>;

// Releases the context on every return path, failed cipher calls included.
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

Error key_file_error(const std::filesystem::path& path, const std::string& what) {
  return Error::io("key file " + path.string() + ": " + what);
}

Error key_file_errno(const std::filesystem::path& path, int error) {
  return Error::io(
      "key file " + path.string() + ": " + Error::io_errno(error).detail());
}

// Reads the key; none when the file does not exist.
Result<std::optional<SecretKey>> read_key(const std::filesystem::path& path) {
  // With O_NOFOLLOW a symbolic link at this path is an error. It does not count as a missing file,
  // so no new key is made for it.
  UniqueFd file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT) return std::optional<SecretKey>();
    return std::unexpected(key_file_errno(path, errno));
  }
  // The check uses the open descriptor, so it concerns the same file that is read below even if
  // the name is replaced meanwhile.
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return std::unexpected(key_file_errno(path, errno));
  if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(kKeySize)) {
    return std::unexpected(key_file_error(path, "damaged: it must hold exactly 32 bytes"));
  }
  SecretKey key{};
  std::size_t filled = 0;
  // A read may return fewer bytes than asked for or be interrupted by a signal. An end of file
  // here means that the file shrank after the size check, and a partial key is never returned.
  while (filled < kKeySize) {
    const ssize_t got = ::read(file.fd, key.data() + filled, kKeySize - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::unexpected(key_file_error(path, "could not be read whole"));
    filled += static_cast<std::size_t>(got);
  }
  return std::optional<SecretKey>(key);
}

// Makes the folder of the key file, mode 0700 (tightened when it is looser).
Result<void> prepare_key_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return std::unexpected(key_file_error(folder, error.message()));
  // Only the last folder gets mode 0700; its parents are created with the usual permissions. An
  // existing folder is accepted here and checked below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(key_file_errno(folder, errno));
  struct stat info {};
  // lstat does not follow links, so a symbolic link to a folder is refused as "not a folder".
  if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(key_file_errno(folder, errno));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(key_file_error(folder, "not a folder"));
  // Any group or other permission bit counts as loose: 0755 & 077 is 055, so such a folder is set
  // to 0700 when this user owns it.
  if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid() && ::chmod(folder.c_str(), 0700) != 0) {
    return std::unexpected(key_file_errno(folder, errno));
  }
  return {};
}

// Writes a new random key beside `path` and links it into place, so that the key
// file appears complete or not at all. False when another writer linked first.
Result<bool> create_key(const std::filesystem::path& path) {
  SecretKey key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    return std::unexpected(key_file_error(path, "no random bytes available"));
  }
  std::filesystem::path temporary = path;
  temporary.replace_filename("." + path.filename().string() + "." + new_uuid() + ".tmp");
  // O_EXCL insists on a new file, and mode 0600 applies from its creation, before any key byte is
  // written.
  UniqueFd file{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (file.fd < 0) return std::unexpected(key_file_errno(temporary, errno));
  const bool written = ::write(file.fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                       ::fsync(file.fd) == 0;
  // Saved at once, because close and unlink may overwrite errno.
  const int write_error = errno;
  ::close(file.release());
  if (!written) {
    ::unlink(temporary.c_str());
    return std::unexpected(key_file_errno(path, write_error));
  }
  // link fails with EEXIST when the name is taken, where rename would replace the file. A key that
  // already seals values is therefore never overwritten.
  const bool linked = ::link(temporary.c_str(), path.c_str()) == 0;
  const int link_error = errno;
  ::unlink(temporary.c_str());
  if (!linked && link_error != EEXIST) return std::unexpected(key_file_errno(path, link_error));
  if (linked) {
    // Make the new name durable: losing the key would lose every value sealed with it.
    UniqueFd folder{::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd >= 0) ::fsync(folder.fd);
  }
  return linked;
}

// The first round normally finds the key. Otherwise it creates one and the second round reads it
// back from the file, so a process that lost the race uses the winner's key and not its own
// discarded bytes.
Result<SecretKey> load_or_create_key() {
  const std::filesystem::path path = CORVANITE_TRY(secret_key_path());
  CORVANITE_TRY(prepare_key_folder(path.parent_path()));
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (auto key = CORVANITE_TRY(read_key(path))) return *key;
    CORVANITE_TRY(create_key(path));  // whoever linked first, the file now exists
  }
  return std::unexpected(key_file_error(path, "could not be created"));
}

std::string to_hex(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0x0F];
  }
  return out;
}

// Accepts only what to_hex writes: an even number of lower-case digits. "af" gives 10 * 16 + 15 =
// 175; "AF" gives none.
std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = digit(hex[2 * i]), low = digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out[i] = static_cast<char>(high * 16 + low);
  }
  return out;
}

Error cannot_unseal(const std::string& why) {
  return Error::database("a protected value cannot be decrypted: " + why);
}

}  // namespace

Result<std::filesystem::path> secret_key_path() {
  std::filesystem::path config;
  // The XDG rule: an unset, empty or relative value means the default.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    config = xdg;
  } else if (auto profile = home_dir()) {
    config = *profile / ".config";
  } else {
    return std::unexpected(Error::io("no folder for the key file: neither XDG_CONFIG_HOME nor a home folder is set"));
  }
  return config / "corvanite" / "secret.key";
}

// Looks at the prefix alone, so a damaged sealed value still counts as sealed and unseal_secret
// reports an error instead of returning it as plain text.
bool is_sealed_secret(std::string_view stored) { return stored.starts_with(kSealedValuePrefix); }

Result<std::string> seal_secret(std::string_view plain) {
  // Empty text stays empty and needs no key file; unseal_secret hands it back unchanged.
  if (plain.empty()) return std::string();
  const SecretKey key = CORVANITE_TRY(load_or_create_key());
  // GCM must not use a nonce twice with one key, so each call draws a new one. Sealing the same
  // text twice gives different results.
  std::array<unsigned char, kNonceSize> nonce{};
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) {
    return std::unexpected(Error::io("no random bytes available to protect a value"));
  }
  CipherContext context(EVP_CIPHER_CTX_new());
  // A 5-byte text takes 12 + 5 + 16 = 33 bytes, which become 66 hex digits after the prefix.
  std::string sealed(kNonceSize + plain.size() + kTagSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  std::copy(nonce.begin(), nonce.end(), out);
  int length = 0, final_length = 0;
  // The order matters: the tag exists only after the final step. The 12-byte nonce is GCM's
  // default length, so no call sets it.
  const bool ok =
      context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
      EVP_EncryptUpdate(context.get(), out + kNonceSize, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(context.get(), out + kNonceSize + length, &final_length) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + kNonceSize + plain.size()) == 1;
  if (!ok) return std::unexpected(Error::io("a value could not be protected (cipher failure)"));
  return std::string(kSealedValuePrefix) + to_hex(out, sealed.size());
}

Result<std::string> unseal_secret(std::string_view stored) {
  if (!is_sealed_secret(stored)) return std::string(stored);
  const auto sealed = from_hex(stored.substr(kSealedValuePrefix.size()));
  // Shorter than 28 bytes cannot hold a nonce and a tag; the check also keeps cipher_size below
  // from wrapping around.
  if (!sealed || sealed->size() < kNonceSize + kTagSize) return std::unexpected(cannot_unseal("it is damaged"));
  const std::filesystem::path path = CORVANITE_TRY(secret_key_path());
  const auto key = CORVANITE_TRY(read_key(path));
  if (!key) return std::unexpected(cannot_unseal("the key file " + path.string() + " is missing"));

  const auto* in = reinterpret_cast<const unsigned char*>(sealed->data());
  const std::size_t cipher_size = sealed->size() - kNonceSize - kTagSize;
  std::string plain(cipher_size, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  std::array<unsigned char, kTagSize> tag{};
  std::copy(in + kNonceSize + cipher_size, in + sealed->size(), tag.begin());
  CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0, final_length = 0;
  // The final step compares the tag, so it must be set before that. Until then the decrypted bytes
  // are unverified, and on failure they are dropped, not returned.
  const bool ok =
      context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), in) == 1 &&
      EVP_DecryptUpdate(context.get(), out, &length, in + kNonceSize, static_cast<int>(cipher_size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(context.get(), out + length, &final_length) == 1;
  if (!ok) return std::unexpected(cannot_unseal("it was protected with another key, or it is damaged"));
  return plain;
}

}  // namespace corvanite
