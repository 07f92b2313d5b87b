#pragma once
// A piece of text under normalisation, with the position in the input each byte came from,
// and the splitting rules the pre-tokenizers share.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::search {

struct NormalizedString {
  std::string text;
  std::vector<std::size_t> origin;  // per byte of text: input offset of the character it came from
  std::size_t original_start = 0;   // input offset where the piece's original text starts

  static NormalizedString from_input(std::string_view input, std::size_t offset);
  bool empty() const { return text.empty(); }
  NormalizedString slice(std::size_t begin, std::size_t end) const;
};

// Rebuilds a normalized string piece by piece.
class NormalizedBuilder {
 public:
  explicit NormalizedBuilder(const NormalizedString& source) : original_start_(source.original_start) {
    out_.text.reserve(source.text.size());
    out_.origin.reserve(source.text.size());
  }
  void append(std::string_view piece, std::size_t origin) {
    out_.text.append(piece);
    out_.origin.insert(out_.origin.end(), piece.size(), origin);
  }
  NormalizedString finish() && {
    out_.original_start = original_start_;
    return std::move(out_);
  }

 private:
  NormalizedString out_;
  std::size_t original_start_;
};

// Calls f(byte offset, code point, byte length) for each character.
void for_each_char(std::string_view text, const std::function<void(std::size_t, char32_t, std::size_t)>& f);

// Maps every character through `f`, which appends its replacement (possibly nothing) to `out`.
void map_chars(NormalizedString& s, const std::function<void(std::string& out, char32_t c)>& f);

enum class SplitBehavior { kRemoved, kIsolated, kMergedWithPrevious, kMergedWithNext, kContiguous };

struct PatternMatch {
  std::size_t begin;
  std::size_t end;
  bool is_match;
};

// Matches of a character predicate, each matching character on its own, covering the whole text.
std::vector<PatternMatch> char_matches(std::string_view text, const std::function<bool(char32_t)>& pred);
// Non-overlapping occurrences of a literal, covering the whole text.
std::vector<PatternMatch> literal_matches(std::string_view text, std::string_view literal);
// Spans of (begin, end) matches turned into a cover of the whole text.
std::vector<PatternMatch> cover_matches(std::size_t size, const std::vector<std::pair<std::size_t, std::size_t>>& spans);

// Splits by a cover of matches with the given behaviour; empty pieces are dropped.
std::vector<NormalizedString> split_by(const NormalizedString& s, std::vector<PatternMatch> matches,
                                       SplitBehavior behavior, bool invert = false);

}  // namespace qz::search
