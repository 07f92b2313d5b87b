#pragma once
#include <cstdint>
#include <string>

namespace qz::voice {

// One distinct phonetic key of the vocabulary, in the order of its first occurrence, with the
// last vocabulary word that has it and that word's count (0 when the counts lack it).
struct OrderEntry {
  std::u32string key;
  std::string word;
  std::uint64_t count = 0;
};

}  // namespace qz::voice
