/*
 * Keeps a text and the input position of each of its bytes in step while the text is built, cut or
 * rewritten. Character walking underlies both the rewriting and the predicate matching. Splitting
 * takes two steps: a matcher first covers the whole text with match and non-match ranges, then the
 * split behaviour joins or drops ranges and cuts the slices.
 */
#include "search/tokenizer/normalized_string.h"

#include <algorithm>

#include "search/tokenizer/unicode_chars.h"

namespace qz::search {

NormalizedString NormalizedString::from_input(std::string_view input, std::size_t offset) {
  NormalizedString s;
  s.text.assign(input);
  s.origin.resize(input.size());
  for_each_char(input, [&](std::size_t pos, char32_t, std::size_t len) {
    // Every byte of a character gets the offset of its first byte: "aé" at offset 10 gives 10, 11,
    // 11.
    for (std::size_t i = 0; i < len; ++i) s.origin[pos + i] = offset + pos;
  });
  s.original_start = offset;
  return s;
}

// Needs begin <= end <= text size. Positions stay those of the whole input, not of the slice.
NormalizedString NormalizedString::slice(std::size_t begin, std::size_t end) const {
  NormalizedString s;
  s.text = text.substr(begin, end - begin);
  s.origin.assign(origin.begin() + static_cast<std::ptrdiff_t>(begin), origin.begin() + static_cast<std::ptrdiff_t>(end));
  // A slice at the very end has no byte to take a position from, so it keeps the start of its
  // source.
  s.original_start = begin < origin.size() ? origin[begin] : original_start;
  return s;
}

void for_each_char(std::string_view text, const std::function<void(std::size_t, char32_t, std::size_t)>& f) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The decoder reports the length here; the loop moves on by it, so it must not be 0.
    std::size_t len = 1;
    const char32_t c = decode_utf8_at(text, pos, len);
    f(pos, c, len);
    pos += len;
  }
}

void map_chars(NormalizedString& s, const std::function<void(std::string& out, char32_t c)>& f) {
  NormalizedBuilder b(s);
  std::string piece;
  for_each_char(s.text, [&](std::size_t pos, char32_t c, std::size_t) {
    piece.clear();
    f(piece, c);
    // All bytes of a replacement share the position of the character replaced; an empty one
    // removes the character.
    b.append(piece, s.origin[pos]);
  });
  s = std::move(b).finish();
}

std::vector<PatternMatch> char_matches(std::string_view text, const std::function<bool(char32_t)>& pred) {
  // Even empty text gets a cover of one range, which split_by later drops.
  if (text.empty()) return {{0, 0, false}};
  std::vector<PatternMatch> out;
  std::size_t last = 0;
  for_each_char(text, [&](std::size_t pos, char32_t c, std::size_t len) {
    if (!pred(c)) return;
    // Emits the text between two matches, if there is any. For spaces in "a  b" the cover is 0-1,
    // 1-2, 2-3, 3-4, the middle two being matches.
    if (last < pos) out.push_back({last, pos, false});
    out.push_back({pos, pos + len, true});
    last = pos + len;
  });
  if (last < text.size()) out.push_back({last, text.size(), false});
  return out;
}

std::vector<PatternMatch> literal_matches(std::string_view text, std::string_view literal) {
  // An empty literal would be found at the same place forever, so it counts as no match.
  if (literal.empty()) return {{0, text.size(), false}};
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t pos = 0;
  while ((pos = text.find(literal, pos)) != std::string_view::npos) {
    spans.emplace_back(pos, pos + literal.size());
    // Resumes after the match: "aa" in "aaa" is found once, at 0-2.
    pos += literal.size();
  }
  return cover_matches(text.size(), spans);
}

// Spans must be in ascending order and must not overlap. Size 5 with the span 1-3 gives 0-1, 1-3
// and 3-5.
std::vector<PatternMatch> cover_matches(std::size_t size, const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
  if (size == 0) return {{0, 0, false}};
  std::vector<PatternMatch> out;
  std::size_t prev = 0;
  for (const auto& [b, e] : spans) {
    if (prev != b) out.push_back({prev, b, false});
    out.push_back({b, e, true});
    prev = e;
  }
  if (prev != size) out.push_back({prev, size, false});
  return out;
}

std::vector<NormalizedString> split_by(const NormalizedString& s, std::vector<PatternMatch> matches,
                                       SplitBehavior behavior, bool invert) {
  if (invert) {
    for (auto& m : matches) m.is_match = !m.is_match;
  }
  std::vector<PatternMatch> pieces;
  switch (behavior) {
    case SplitBehavior::kIsolated:
      pieces = std::move(matches);
      break;
    case SplitBehavior::kRemoved:
      for (const auto& m : matches) {
        if (!m.is_match) pieces.push_back(m);
      }
      break;
    // A match joins the piece before it, but only the first of a run: "a--b" split at "-" gives
    // "a-", "-", "b".
    case SplitBehavior::kMergedWithPrevious: {
      bool previous_match = false;
      for (const auto& m : matches) {
        if (m.is_match && !previous_match && !pieces.empty()) {
          pieces.back().end = m.end;
        } else {
          pieces.push_back(m);
        }
        previous_match = m.is_match;
      }
      break;
    }
    // The mirror case, walked from the back so that a match can join the piece after it: "a--b"
    // gives "a", "-", "-b".
    case SplitBehavior::kMergedWithNext: {
      bool previous_match = false;
      for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        if (it->is_match && !previous_match && !pieces.empty()) {
          pieces.back().begin = it->begin;
        } else {
          pieces.push_back(*it);
        }
        previous_match = it->is_match;
      }
      std::reverse(pieces.begin(), pieces.end());
      break;
    }
    // Neighbours of the same kind merge: "a--b" gives "a", "--", "b". The empty check lets a
    // leading non-match start the first piece.
    case SplitBehavior::kContiguous: {
      bool previous_match = false;
      for (const auto& m : matches) {
        if (m.is_match == previous_match && !pieces.empty()) {
          pieces.back().end = m.end;
        } else {
          pieces.push_back(m);
        }
        previous_match = m.is_match;
      }
      break;
    }
  }
  std::vector<NormalizedString> out;
  out.reserve(pieces.size());
  for (const auto& p : pieces) {
    if (p.end > p.begin) out.push_back(s.slice(p.begin, p.end));
  }
  return out;
}

}  // namespace qz::search
