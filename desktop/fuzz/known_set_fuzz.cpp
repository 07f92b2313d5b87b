// Fuzzes the known-word set reader, on raw bytes and on damaged files written by the writer.
//
// Input: a mode byte. Even: the rest is a file. Odd: the next byte gives a number of flips
// (low 4 bits), the last 3 bytes per flip are (offset low, offset high, xor mask), and what lies
// between is a list of keys separated by line feeds. The keys are sorted, written, read back and
// checked; then the flips are applied and the damaged file must still be handled safely.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "state/known_set_reader.h"
#include "state/known_set_writer.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t lf = std::min(text.find('\n', from), text.size());
    parts.emplace_back(text.substr(from, lf - from));
    from = lf + 1;
  }
  return parts;
}

void probe(const qz::KnownSet& set, const std::vector<std::string>& keys) {
  for (const auto& key : keys) {
    (void)set.contains(key);
    (void)set.contains(key + '\xD0');
  }
  (void)set.contains("");
  (void)set.contains(std::string(300, 'e'));
}

void fuzz_raw(std::string_view bytes) {
  auto set = qz::KnownSet::from_bytes(std::string(bytes));
  if (!set.ok()) return;
  std::vector<std::string> keys = split_lines(bytes.substr(0, std::min<std::size_t>(bytes.size(), 512)));
  probe(*set, keys);
}

void fuzz_written(std::string_view input) {
  if (input.empty()) return;
  const unsigned flips = static_cast<unsigned char>(input[0]) & 0x0F;
  input.remove_prefix(1);
  const std::size_t flip_bytes = std::min<std::size_t>(input.size(), flips * 3);
  const std::string_view flip_data = input.substr(input.size() - flip_bytes);
  input.remove_suffix(flip_bytes);

  std::vector<std::string> keys = split_lines(input);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  auto written = qz::known_set_bytes(keys);
  require(written.ok());

  auto set = qz::KnownSet::from_bytes(*written);
  require(set.ok());
  require(set->key_count() == keys.size());
  for (const auto& key : keys) {
    require(set->contains(key));
    const std::string longer = key + '\x01';
    require(set->contains(longer) == std::binary_search(keys.begin(), keys.end(), longer));
    if (!key.empty()) {
      const std::string shorter = key.substr(0, key.size() - 1);
      require(set->contains(shorter) == std::binary_search(keys.begin(), keys.end(), shorter));
    }
  }

  if (flip_data.empty()) return;
  std::string damaged = *written;
  for (std::size_t i = 0; i + 3 <= flip_data.size(); i += 3) {
    const std::size_t offset = (static_cast<unsigned char>(flip_data[i]) |
                                static_cast<std::size_t>(static_cast<unsigned char>(flip_data[i + 1])) << 8) %
                               damaged.size();
    damaged[offset] = static_cast<char>(damaged[offset] ^ flip_data[i + 2]);
  }
  auto broken = qz::KnownSet::from_bytes(damaged);
  if (broken.ok()) probe(*broken, keys);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if ((data[0] & 1) == 0) {
    fuzz_raw(input.substr(1));
  } else {
    fuzz_written(input.substr(1));
  }
  return 0;
}
