#pragma once
// CRC-32C (Castagnoli polynomial, reflected, initial value and final XOR 0xFFFFFFFF).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qz {

class Crc32c {
 public:
  void update(const unsigned char* data, std::size_t size);
  void update(std::string_view bytes) {
    update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  std::uint32_t value() const { return state_ ^ 0xFFFFFFFFu; }

 private:
  std::uint32_t state_ = 0xFFFFFFFFu;
};

std::uint32_t crc32c(std::string_view bytes);

}  // namespace qz
