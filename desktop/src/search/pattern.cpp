/*
 * Compiles patterns with ICU and runs them directly over UTF-8 text. Both find methods go through
 * scan, which opens the text as a UText, so match positions come back as byte offsets rather than
 * UTF-16 indexes. Copies of a Pattern share one compiled object.
 */
#include "search/pattern.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

namespace qz::search {

std::optional<Pattern> Pattern::compile(std::string_view source) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse_error;
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(source.data(), static_cast<int32_t>(source.size())));
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(text, 0, parse_error, status));
  if (U_FAILURE(status) || !compiled) return std::nullopt;
  return Pattern(std::shared_ptr<const icu::RegexPattern>(std::move(compiled)));
}

std::vector<MatchSpan> Pattern::scan(std::string_view text, bool first_only) const {
  std::vector<MatchSpan> spans;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return spans;
  // Matchers hold per-search state, so each call makes its own from the shared pattern.
  std::unique_ptr<icu::RegexMatcher> matcher(compiled_->matcher(status));
  if (U_SUCCESS(status) && matcher) {
    matcher->reset(ut);
    // An ICU error ends the search, and the spans found before it are still returned; a text that
    // cannot be opened gives an empty list.
    while (matcher->find(status) && U_SUCCESS(status)) {
      const int64_t start = matcher->start64(status);
      const int64_t end = matcher->end64(status);
      if (U_FAILURE(status)) break;
      spans.emplace_back(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
      if (first_only) break;
    }
  }
  // The matcher refers to ut, so it has to go before ut is closed.
  matcher.reset();
  utext_close(ut);
  return spans;
}

std::vector<MatchSpan> Pattern::find_all(std::string_view text) const { return scan(text, false); }

std::optional<MatchSpan> Pattern::find_first(std::string_view text) const {
  auto spans = scan(text, true);
  if (spans.empty()) return std::nullopt;
  return spans.front();
}

}  // namespace qz::search
