/*
 * Derives a 32-character device id by hashing a fixed prefix with the machine id or, when there is
 * none, with an installation id kept in a file. That id is made from the clock once and read back
 * on later runs, so the device id lasts as long as the file does.
 */
#include "main/device_id.h"

#include <chrono>
#include <cstdint>
#include <fstream>

#include "common/fatal.h"
#include "common/json_text.h"
#include "common/sha256.h"
#include "common/utf8.h"

namespace qz {
namespace {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code point that starts at `i` of valid UTF-8 text, returning its length.
size_t decode_at(std::string_view s, size_t i, char32_t& cp) {
  // Nothing here checks bounds, so the text must have passed is_valid_utf8 first. The bytes E2 80
  // 89 give (2 << 12) | (0 << 6) | 9 = 0x2009, length 3.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return cp = c, 1;
  if (c < 0xE0) return cp = ((c & 0x1Fu) << 6) | (b(i + 1) & 0x3Fu), 2;
  if (c < 0xF0) return cp = ((c & 0x0Fu) << 12) | ((b(i + 1) & 0x3Fu) << 6) | (b(i + 2) & 0x3Fu), 3;
  cp = ((c & 0x07u) << 18) | ((b(i + 1) & 0x3Fu) << 12) | ((b(i + 2) & 0x3Fu) << 6) | (b(i + 3) & 0x3Fu);
  return 4;
}

std::string trim_unicode_space(std::string_view s) {
  size_t begin = 0;
  size_t end = 0;
  bool seen = false;
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    const size_t n = decode_at(s, i, cp);
    if (!is_unicode_space(cp)) {
      if (!seen) begin = i, seen = true;
      // Moves past each character that is no space, so inner spaces stay and trailing ones fall
      // away: " a b " gives begin 1, end 4.
      end = i + n;
    }
    i += n;
  }
  return seen ? std::string(s.substr(begin, end - begin)) : std::string();
}

std::string new_installation_id() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) fatal_error("системные часы раньше 1970 года");
  // Nanoseconds since 1970 fit in 64 bits until the year 2554.
  auto ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // The lowest digit comes first and each next one goes in front: 0x1F gives "f", then "1f". The
  // loop runs at least once, so zero gives "0".
  do {
    hex.insert(hex.begin(), kHex[static_cast<unsigned>(ns & 0xF)]);
    ns >>= 4;
  } while (ns != 0);
  return hex;
}

}  // namespace

std::string device_id_from_machine_id(std::string_view machine_id) {
  std::string text = "zumbrix5|";
  text.append(machine_id);
  return sha256_hex(text).substr(0, 32);
}

std::string installation_id(const std::filesystem::path& file) {
  if (const auto bytes = read_file_bytes(file); bytes && is_valid_utf8(*bytes)) return trim_unicode_space(*bytes);
  std::string id = new_installation_id();
  std::ofstream(file, std::ios::binary | std::ios::trunc) << id;  // a failed write leaves the id for this run only
  return id;
}

std::string device_id(const std::optional<std::string>& machine_id, const std::filesystem::path& install_id_file) {
  if (machine_id) return device_id_from_machine_id(*machine_id);
  // The "install:" mark keeps an installation id from hashing like a machine id with the same
  // text.
  return device_id_from_machine_id("install:" + installation_id(install_id_file));
}

}  // namespace qz
