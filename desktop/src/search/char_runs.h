#pragma once
// Runs of the characters of one Unicode set in UTF-8 text: the matches of the pattern "[set]+",
// found without a regular-expression engine. Shared read-only between threads.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

#include "search/pattern.h"

U_NAMESPACE_BEGIN
class UnicodeSet;
U_NAMESPACE_END

namespace qz::search {

class CharRuns {
 public:
  // Nothing when the text is not a valid set. Case-insensitive: the set is closed over case,
  // as the flag (?i) closes a set of a pattern.
  static std::optional<CharRuns> compile(std::string_view set, bool case_insensitive);

  // The maximal runs of members, from the start of the text to its end, as byte offsets; a
  // byte sequence that is not UTF-8 is no member.
  std::vector<MatchSpan> find_all(std::string_view text) const;

 private:
  explicit CharRuns(std::shared_ptr<const icu::UnicodeSet> set) : set_(std::move(set)) {}

  std::shared_ptr<const icu::UnicodeSet> set_;  // frozen
};

}  // namespace qz::search
