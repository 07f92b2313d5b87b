/*
 * Compiles a set pattern into an ICU set once and then finds runs of its members in a single walk
 * over UTF-8 text. A run opens at the first member and closes at the next non-member or the end:
 * for [a-z], "ab1c" gives 0 to 2 and 3 to 4.
 */
#include "search/char_runs.h"

#include <algorithm>
#include <cstdint>

#include <unicode/uniset.h>
#include <unicode/utf8.h>

namespace qz::search {

std::optional<CharRuns> CharRuns::compile(std::string_view set, bool case_insensitive) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString pattern =
      icu::UnicodeString::fromUTF8(icu::StringPiece(set.data(), static_cast<int32_t>(set.size())));
  auto compiled = std::make_shared<icu::UnicodeSet>(pattern, status);
  if (U_FAILURE(status) || compiled->isBogus()) return std::nullopt;
  // Must come before freeze, after which the set can no longer change.
  if (case_insensitive) compiled->closeOver(USET_CASE_INSENSITIVE);
  compiled->freeze();
  return CharRuns(std::move(compiled));
}

std::vector<MatchSpan> CharRuns::find_all(std::string_view text) const {
  std::vector<MatchSpan> runs;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t at = 0;
  std::optional<std::size_t> run_start;
  while (at < text.size()) {
    // A character takes at most four bytes, so the decoder needs no more of the text.
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - at, 4));
    std::int32_t taken = 0;
    UChar32 c = 0;
    // On malformed bytes c becomes negative while `taken` still advances, so the loop moves on and
    // an open run ends there.
    U8_NEXT(bytes + at, taken, window, c);
    const bool member = c >= 0 && set_->contains(c);
    if (member && !run_start) {
      run_start = at;
    } else if (!member && run_start) {
      runs.emplace_back(*run_start, at);
      run_start.reset();
    }
    at += static_cast<std::size_t>(taken);
  }
  if (run_start) runs.emplace_back(*run_start, text.size());
  return runs;
}

}  // namespace qz::search
