#pragma once
// Constants of the known-word set file shared by its writer and reader.

#include <array>
#include <cstdint>
#include <string_view>

namespace qz::known_set {

inline constexpr std::uint64_t kVersion = 3;
inline constexpr std::uint64_t kKindSet = 0;
inline constexpr std::uint64_t kHeaderSize = 16;
inline constexpr std::uint64_t kMinFileSize = 36;  // header, key count, root address, checksum

// State byte kinds (bits 7 and 6).
inline constexpr std::uint8_t kToPrevious = 0xC0;
inline constexpr std::uint8_t kOneTransition = 0x80;
inline constexpr std::uint8_t kFinalFlag = 0x40;  // in a node of any transitions
inline constexpr std::uint8_t kLowBits = 0x3F;

// Nodes with more transitions than this carry a 256-byte index.
inline constexpr unsigned kIndexThreshold = 32;
// Nodes with this many transitions or more (or none) write their count in a byte of its own.
inline constexpr unsigned kCountByteFrom = 64;
inline constexpr std::uint8_t kNoIndexEntry = 255;

// Bytes with a short code: code = position + 1.
inline constexpr std::string_view kCommonInputs =
    "te/oasripcnw.hlm-du012g=:bf3y5&_4v9678k%?xCDASFIBEjPTzRNM+LOqHG";
static_assert(kCommonInputs.size() == 63);

// Code 1..63 of a byte, or 0 when it has none.
constexpr std::uint8_t common_code(std::uint8_t byte) {
  for (std::size_t i = 0; i < kCommonInputs.size(); ++i) {
    if (static_cast<std::uint8_t>(kCommonInputs[i]) == byte) return static_cast<std::uint8_t>(i + 1);
  }
  return 0;
}

// The byte of a code 1..63.
constexpr std::uint8_t common_input(std::uint8_t code) {
  return static_cast<std::uint8_t>(kCommonInputs[code - 1]);
}

// Checksum as stored in the trailer: the CRC rotated left by 17 bits, plus a constant.
constexpr std::uint32_t mask_checksum(std::uint32_t crc) {
  return ((crc >> 15) | (crc << 17)) + 0xa282ead8u;
}

// Bytes needed for v: the smallest k with v < 256^k, at least 1.
constexpr unsigned packed_size(std::uint64_t v) {
  unsigned k = 1;
  while (k < 8 && (v >> (8 * k)) != 0) ++k;
  return k;
}

}  // namespace qz::known_set
