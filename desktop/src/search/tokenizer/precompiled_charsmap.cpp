/*
 * Rewrites text through a replacement table kept as a double-array trie. precompiled_normalizer
 * decodes the table into trie units and a block of NUL-terminated replacement strings, which
 * CharsMap then searches. Normalizing walks the text by grapheme cluster, tries each short cluster
 * as a whole and falls back to its single characters. The map is not changed after loading; the
 * only shared state that changes is a pool of ICU iterators behind a mutex.
 */
#include "search/tokenizer/precompiled_charsmap.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include "common/base64.h"
#include "common/utf8.h"
#include "search/tokenizer/unicode_chars.h"

namespace qz::search {
namespace {

// Owns both the trie and the replacement strings. The views returned by transform point into
// normalized_, so they are valid only while the map lives.
class CharsMap {
 public:
  CharsMap(std::vector<std::uint32_t> units, std::string normalized)
      : units_(std::move(units)), normalized_(std::move(normalized)) {}

  // Replacement of the shortest key that starts `chunk`, if any.
  std::optional<std::string_view> transform(std::string_view chunk) const {
    if (units_.empty()) return std::nullopt;
    // The first unit only supplies the starting offset. From there each byte is XORed into the
    // position to find its unit: with offset 64, byte 0x61 leads to unit 64 ^ 97 = 33. The unit's
    // own offset then leads on to the next level.
    std::size_t pos = offset(units_[0]);
    for (unsigned char c : chunk) {
      // XOR with 0 would stay on the slot that holds a value and not a child, so a NUL byte ends
      // the search.
      if (c == 0) break;
      pos ^= c;
      // Positions are computed from loaded data, so each one is checked against the array before
      // it is read.
      if (pos >= units_.size()) return std::nullopt;
      const std::uint32_t unit = units_[pos];
      if (label(unit) != c) return std::nullopt;
      pos ^= offset(unit);
      if (pos >= units_.size()) return std::nullopt;
      // Bit 8 marks that a key ends here. Returning at once makes the shortest key win: with keys
      // "a" and "ab", the chunk "ab" yields the replacement of "a".
      if ((unit >> 8) & 1u) {
        // The low 31 bits of the value unit are a byte index into normalized_. The replacement
        // runs to the next NUL or to the end of the block, and may be empty, which deletes the
        // chunk.
        const std::size_t index = units_[pos] & ((1u << 31) - 1);
        if (index >= normalized_.size()) return std::nullopt;
        const std::size_t stop = normalized_.find('\0', index);
        return std::string_view(normalized_).substr(index, stop == std::string::npos ? std::string::npos : stop - index);
      }
    }
    return std::nullopt;
  }

 private:
  // Bit 9 makes the shift 8 places larger, for far offsets: an upper field of 3 gives 3, or 3 << 8
  // = 768 with the bit set.
  static std::size_t offset(std::uint32_t unit) { return (unit >> 10) << ((unit & (1u << 9)) >> 6); }
  // Keeps bit 31 besides the low byte, so a unit with that bit set can never equal an input byte.
  static std::uint32_t label(std::uint32_t unit) { return unit & ((1u << 31) | 0xFFu); }

  std::vector<std::uint32_t> units_;
  std::string normalized_;
};

class PrecompiledNormalizer final : public Normalizer {
 public:
  explicit PrecompiledNormalizer(std::shared_ptr<const CharsMap> map) : map_(std::move(map)) {}

  void normalize(NormalizedString& s) const override {
    if (s.text.empty()) return;
    // An iterator holds the text and position it is working on, so each call takes one for itself.
    std::unique_ptr<icu::BreakIterator> graphemes = take_graphemes();
    UErrorCode status = U_ZERO_ERROR;
    // Opening the text as UTF-8 makes the boundaries byte offsets, which index s.text and s.origin
    // directly. The iterator and the views read s.text throughout the loop, so output goes to a
    // builder.
    UText* text = utext_openUTF8(nullptr, s.text.data(), static_cast<int64_t>(s.text.size()), &status);
    graphemes->setText(text, status);
    NormalizedBuilder b(s);
    bool modified = false;
    const std::string_view all(s.text);
    std::int32_t start = graphemes->first();
    for (std::int32_t end = graphemes->next(); end != icu::BreakIterator::DONE; start = end, end = graphemes->next()) {
      const auto begin = static_cast<std::size_t>(start);
      const std::string_view grapheme = all.substr(begin, static_cast<std::size_t>(end - start));
      // Only clusters of up to 5 bytes are looked up whole; longer ones go straight to the lookup
      // by character.
      if (grapheme.size() < 6) {
        if (auto norm = map_->transform(grapheme)) {
          modified = true;
          // The whole replacement is mapped to the first byte of the cluster, whatever its length.
          b.append(*norm, s.origin[begin]);
          continue;
        }
      }
      for_each_char(grapheme, [&](std::size_t pos, char32_t, std::size_t len) {
        const std::string_view part = grapheme.substr(pos, len);
        if (auto norm = map_->transform(part)) {
          modified = true;
          b.append(*norm, s.origin[begin + pos]);
        } else {
          // A character with no entry is copied unchanged.
          b.append(part, s.origin[begin + pos]);
        }
      });
    }
    utext_close(text);
    give_back(std::move(graphemes));
    // Without a single replacement the builder is dropped and s stays as it was.
    if (modified) s = std::move(b).finish();
  }

 private:
  // The lock covers only the pool. The inner scope releases it before a new iterator is created,
  // so that slow step does not hold up other threads.
  std::unique_ptr<icu::BreakIterator> take_graphemes() const {
    {
      std::lock_guard guard(graphemes_lock_);
      if (!free_graphemes_.empty()) {
        auto graphemes = std::move(free_graphemes_.back());
        free_graphemes_.pop_back();
        return graphemes;
      }
    }
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<icu::BreakIterator>(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  }
  void give_back(std::unique_ptr<icu::BreakIterator> graphemes) const {
    std::lock_guard guard(graphemes_lock_);
    free_graphemes_.push_back(std::move(graphemes));
  }

  std::shared_ptr<const CharsMap> map_;
  // Grapheme iterators kept for the next calls (costly to make), one per call running at once.
  mutable std::mutex graphemes_lock_;
  mutable std::vector<std::unique_ptr<icu::BreakIterator>> free_graphemes_;
};

// Stands in for an empty map, so callers get a usable normalizer and not a null pointer.
class IdentityNormalizer final : public Normalizer {
 public:
  void normalize(NormalizedString&) const override {}
};

}  // namespace

Result<NormalizerPtr> precompiled_normalizer(std::string_view charsmap_base64) {
  if (charsmap_base64.empty()) return NormalizerPtr(std::make_shared<IdentityNormalizer>());
  auto bytes = decode_base64(charsmap_base64);
  if (!bytes) return Error{"Precompiled normalizer: charsmap is not valid base64"};
  if (bytes->size() < 4) return Error{"Precompiled normalizer: charsmap is too short"};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
  // Assembled byte by byte as little-endian, so the result does not depend on the host. The top
  // byte is widened to unsigned first, because shifting it into bit 31 of an int could overflow.
  const std::uint32_t trie_size = data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t{data[3]} << 24);
  // The size counts bytes, and the length check above keeps the subtraction from wrapping. A
  // 12-byte blob may declare at most 8: two units and no replacement text.
  if (trie_size % 4 != 0 || trie_size > bytes->size() - 4) return Error{"Precompiled normalizer: charsmap trie size is invalid"};
  std::vector<std::uint32_t> units(trie_size / 4);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const unsigned char* p = data + 4 + i * 4;
    units[i] = p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
  }
  std::string normalized = bytes->substr(4 + trie_size);
  // Replacements are inserted into text that is later read as UTF-8, so the block is checked once
  // here.
  if (!is_valid_utf8(normalized)) return Error{"Precompiled normalizer: replacements are not valid UTF-8"};
  return NormalizerPtr(std::make_shared<PrecompiledNormalizer>(std::make_shared<const CharsMap>(std::move(units), std::move(normalized))));
}

}  // namespace qz::search
