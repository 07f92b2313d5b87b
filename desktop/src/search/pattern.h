#pragma once
// Compiled Unicode regular expressions over UTF-8 text, shared read-only between threads.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace qz::search {

// A match as byte offsets [first, second) into the searched text.
using MatchSpan = std::pair<std::size_t, std::size_t>;

class Pattern {
 public:
  // Nothing when the text is not a valid pattern.
  static std::optional<Pattern> compile(std::string_view source);

  // Leftmost-first, non-overlapping matches from the start of the text to its end.
  std::vector<MatchSpan> find_all(std::string_view text) const;
  std::optional<MatchSpan> find_first(std::string_view text) const;
  bool matches_somewhere(std::string_view text) const { return find_first(text).has_value(); }

 private:
  explicit Pattern(std::shared_ptr<const icu::RegexPattern> compiled) : compiled_(std::move(compiled)) {}
  std::vector<MatchSpan> scan(std::string_view text, bool first_only) const;

  std::shared_ptr<const icu::RegexPattern> compiled_;
};

}  // namespace qz::search
