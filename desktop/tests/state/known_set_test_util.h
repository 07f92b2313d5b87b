#pragma once
// Byte helpers for known-word set tests.

#include <cstdint>
#include <initializer_list>
#include <string>

namespace qz::testing {

inline std::string bytes_of(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

inline void append_u64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline void append_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Header of a set of this version, the nodes, the key count and the root address (no checksum).
inline std::string set_file_body(const std::string& nodes, std::uint64_t key_count, std::uint64_t root,
                                 std::uint64_t version = 3) {
  std::string out;
  append_u64(out, version);
  append_u64(out, 0);
  out += nodes;
  append_u64(out, key_count);
  append_u64(out, root);
  return out;
}

}  // namespace qz::testing
