/*
 * Computes the checksum with Boost's CRC, either over data fed to one Crc32c in several updates or
 * over a single text with crc32c. Reading value() does not reset the running CRC, so more updates
 * may follow.
 */
#pragma once
// CRC-32C (Castagnoli polynomial, reflected, initial value and final XOR 0xFFFFFFFF).

#include <boost/crc.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qz {

class Crc32c {
 public:
  void update(const unsigned char* data, std::size_t size) { crc_.process_bytes(data, size); }
  void update(std::string_view bytes) { crc_.process_bytes(bytes.data(), bytes.size()); }
  std::uint32_t value() const { return crc_.checksum(); }

 private:
  boost::crc_optimal<32, 0x1EDC6F41u, 0xFFFFFFFFu, 0xFFFFFFFFu, true, true> crc_;
};

inline std::uint32_t crc32c(std::string_view bytes) {
  Crc32c crc;
  crc.update(bytes);
  return crc.value();
}

}  // namespace qz
