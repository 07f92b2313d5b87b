// Fuzzes the updater's readers: versions, public keys, signatures (against a fixed key and the
// input as the message) and base64.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/minisign.h"
#include "update/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0: {
      const auto split = rest.find('\n');
      const auto version = qz::update::parse_semver(rest.substr(0, split));
      if (version && qz::update::compare_semver(*version, *version) != 0) __builtin_trap();
      if (split != std::string_view::npos) (void)qz::update::is_newer_version(rest.substr(0, split), rest.substr(split + 1));
      break;
    }
    case 1:
      (void)qz::update::parse_minisign_public_key(rest);
      break;
    case 2: {
      const qz::update::MinisignKey key{std::string(8, 'k'), std::string(32, 'p')};
      const auto split = rest.find('\0');
      (void)qz::update::verify_minisign(split == std::string_view::npos ? std::string_view() : rest.substr(split + 1),
                                        rest.substr(0, split), key);
      break;
    }
    default:
      (void)qz::update::decode_base64(rest);
      break;
  }
  return 0;
}
