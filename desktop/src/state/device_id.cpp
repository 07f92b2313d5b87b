/*
 * Derives a device id by hashing the machine id or, when there is none, an installation id kept in
 * a file. device_id chooses between the two, and both go through device_id_from_machine_id, so the
 * results have the same form.
 */
#include "state/device_id.h"

#include <chrono>
#include <cstdint>
#include <fstream>

#include "common/fatal.h"
#include "common/json_text.h"
#include "common/sha256.h"
#include "common/unicode_text.h"
#include "common/utf8.h"

namespace qz {
namespace {

std::string new_installation_id() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) fatal_error("системные часы раньше 1970 года");
  // Nanoseconds since 1970 fit in 64 bits until the year 2554.
  auto ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // Takes the low four bits first and puts each digit in front: 0x1A3 grows as 3, a3, 1a3. Testing
  // at the end gives 0 one digit.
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
  // A file that is not valid UTF-8 is treated like an unreadable one and replaced below.
  if (const auto bytes = read_file_bytes(file); bytes && is_valid_utf8(*bytes)) return std::string(trim_unicode_white_space(*bytes));
  std::string id = new_installation_id();
  std::ofstream(file, std::ios::binary | std::ios::trunc) << id;  // a failed write leaves the id for this run only
  return id;
}

std::string device_id(const std::optional<std::string>& machine_id, const std::filesystem::path& install_id_file) {
  if (machine_id) return device_id_from_machine_id(*machine_id);
  // The prefix keeps an installation id from hashing like a machine id with the same text.
  return device_id_from_machine_id("install:" + installation_id(install_id_file));
}

}  // namespace qz
