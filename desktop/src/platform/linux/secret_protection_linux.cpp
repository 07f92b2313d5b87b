// Secrets sealed with XSalsa20-Poly1305 (libsodium secretbox) under a random 32-byte key in
// $XDG_CONFIG_HOME/zumbrix5/secret.key (else ~/.config/...), mode 0600 in a 0700 folder.
// Protected text: "qzs1:" then Base64 of the nonce followed by the sealed bytes.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <random>

#include "common/file_bytes.h"
#include "common/utf8.h"
#include "platform/secret_protection.h"

namespace qz::platform {
namespace {

constexpr std::string_view kPrefix = "qzs1:";
using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

std::filesystem::path key_dir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg) / "zumbrix5";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* entry = getpwuid(getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  if (home == nullptr) return {};
  return std::filesystem::path(home) / ".config" / "zumbrix5";
}

Result<Key> read_key(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // A link in the key's place is a damaged key, not a passing failure.
  if (fd < 0) return errno == ELOOP ? Error{os_error_text(errno)} : file_access_error(errno);
  struct stat info {};
  Key key{};
  ssize_t got = -1;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
      info.st_size == static_cast<off_t>(key.size())) {
    got = read(fd, key.data(), key.size());
  }
  close(fd);
  if (got != static_cast<ssize_t>(key.size())) return Error{"the key file is not usable"};
  return key;
}

// A file in the key's place that can never be read as a key (a link, another user's file, a
// wrong size). Such a file would make every later protection fail, so it is replaced, and what it
// protected can no longer be unprotected. A missing file is not damaged, only absent.
bool is_damaged_key(const std::filesystem::path& file) {
  struct stat info {};
  if (lstat(file.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return !S_ISREG(info.st_mode) || info.st_uid != geteuid() || info.st_size != static_cast<off_t>(sizeof(Key));
}

// Makes a new key and puts it in place whole. A missing key is linked in, so that when another
// thread or process got there first its key is used; a damaged one (`replace`) is renamed over.
Result<Key> create_key(const std::filesystem::path& dir, const std::filesystem::path& file, bool replace) {
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  chmod(dir.c_str(), 0700);
  Key key{};
  randombytes_buf(key.data(), key.size());
  std::random_device rd;
  const auto temp = dir / (".secret.key." + std::to_string(getpid()) + "." + std::to_string(rd()));
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Error{os_error_text(errno)};
  const bool written = write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && fsync(fd) == 0;
  close(fd);
  const int linked = !written ? -1 : replace ? rename(temp.c_str(), file.c_str()) : link(temp.c_str(), file.c_str());
  const int link_error = errno;
  unlink(temp.c_str());
  sodium_memzero(key.data(), key.size());
  if (!written) return Error{"the key file cannot be written"};
  if (linked != 0 && link_error != EEXIST) return Error{os_error_text(link_error)};
  return read_key(file);
}

Result<Key> user_key(bool create) {
  if (sodium_init() < 0) return Error{"sodium_init failed"};
  const auto dir = key_dir();
  if (dir.empty()) return Error{"no home folder"};
  const auto file = dir / "secret.key";
  auto key = read_key(file);
  if (key || !create) return key;
  return create_key(dir, file, is_damaged_key(file));
}

}  // namespace

Result<std::string> protect_secret(std::string_view secret) {
  auto key = user_key(true);
  if (!key) return key.error();
  std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secret.size(), '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(bytes, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(bytes + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(secret.data()),
                        secret.size(), bytes, key->data());
  sodium_memzero(key->data(), key->size());
  std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return std::string(kPrefix) + text;
}

Result<std::string> unprotect_secret(std::string_view protected_text) {
  if (!protected_text.starts_with(kPrefix)) return Error{"not a protected value"};
  const std::string_view encoded = protected_text.substr(kPrefix.size());
  std::string sealed(encoded.size(), '\0');
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_init() < 0 ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(sealed.data()), sealed.size(), encoded.data(), encoded.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != encoded.data() + encoded.size() || length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return Error{"not a protected value"};
  }
  auto key = user_key(false);
  if (!key) return key.error();
  const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string secret(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  const int opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(secret.data()),
                                                bytes + crypto_secretbox_NONCEBYTES,
                                                length - crypto_secretbox_NONCEBYTES, bytes, key->data());
  sodium_memzero(key->data(), key->size());
  if (opened != 0) return Error{"the value was protected with another key"};
  return secret;
}

}  // namespace qz::platform
