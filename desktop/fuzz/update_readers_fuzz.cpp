// Fuzzes the updater's readers: versions, public keys, signatures (against a fixed key and the
// input as the signed file) and base64.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/base64.h"
#include "update/minisign.h"
#include "update/semver.h"

namespace {

// The signed file, in memory: the checker reads it by path.
class MessageFile {
 public:
  // An anonymous file that lives only as long as its descriptor, so nothing is left on disk.
  MessageFile() : fd_(memfd_create("update_readers_fuzz", 0)) {
    if (fd_ < 0) __builtin_trap();
  }
  ~MessageFile() { close(fd_); }

  std::string path_with(std::string_view bytes) const {
    // Emptied first, or a shorter message would keep the tail of the last one: "xy" written over
    // "abcdef" would read "xycdef". The returned path holds these bytes only until the next call.
    if (ftruncate(fd_, 0) != 0) __builtin_trap();
    if (pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) __builtin_trap();
    return "/proc/self/fd/" + std::to_string(fd_);
  }

 private:
  int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0: {
      // The first line is one version and the remainder the other. Without a newline the whole
      // text is parsed as one version and the comparison of two is skipped.
      const auto split = rest.find('\n');
      const auto version = qz::update::parse_semver(rest.substr(0, split));
      // A version that parses must compare equal to itself.
      if (version && qz::update::compare_semver(*version, *version) != 0) __builtin_trap();
      if (split != std::string_view::npos) (void)qz::update::is_newer_version(rest.substr(0, split), rest.substr(split + 1));
      break;
    }
    case 1:
      (void)qz::update::parse_minisign_public_key(rest);
      break;
    case 2: {
      static const MessageFile message;
      const qz::update::MinisignKey key{std::string(8, 'k'), std::string(32, 'p')};
      // Signature text comes before the first NUL, signed bytes after it. Without a NUL everything
      // is signature and the signed file is empty.
      const auto split = rest.find('\0');
      const std::string_view signed_bytes = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);
      (void)qz::update::verify_minisign(message.path_with(signed_bytes), rest.substr(0, split), key);
      break;
    }
    default:
      (void)qz::decode_base64(rest);
      break;
  }
  return 0;
}
