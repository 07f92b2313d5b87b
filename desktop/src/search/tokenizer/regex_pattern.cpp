/*
 * Finds a literal string or an Oniguruma regular expression in UTF-8 text and reports the matches
 * as byte spans. A TextPattern holds either a literal or a shared compiled Regex, and find_all
 * picks the search by which one is set. Copies of a pattern share the compiled expression, whose
 * searches run one at a time under its own lock.
 */
#include "search/tokenizer/regex_pattern.h"

#include <mutex>

#include <oniguruma.h>

#include "search/tokenizer/unicode_chars.h"

namespace qz::search {

// Owns the compiled expression and frees it on destruction. Copying is disabled because two owners
// would free it twice.
class Regex {
 public:
  explicit Regex(regex_t* reg) : reg_(reg) {}
  ~Regex() { onig_free(reg_); }
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Matches as an iterator that never yields an empty match right where the last one ended.
  std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view text) const {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    const auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
    const auto* end = begin + text.size();
    OnigRegion* region = onig_region_new();
    std::size_t last_end = 0;
    bool have_last = false;
    std::size_t last_match_end = 0;
    std::lock_guard lock(lock_);
    // The bound includes text.size(), so an empty match at the very end, or in empty text, can
    // still be found.
    while (last_end <= text.size()) {
      // The whole text is passed with only the start moved, so lookbehind and anchors still see
      // what comes before the start.
      const int r = onig_search(reg_, begin, end, begin + last_end, end, region, ONIG_OPTION_NONE);
      // No match and a search error both end the loop, and the matches found so far are kept.
      if (r < 0) break;
      const auto s = static_cast<std::size_t>(region->beg[0]);
      const auto e = static_cast<std::size_t>(region->end[0]);
      // Skips an empty match that touches the previous match and retries one character further on.
      // For `x*` on "ax" the spans are (0,0) and (1,2); the empty match at 2 is dropped.
      if (s == e && have_last && last_match_end == e) {
        std::size_t len = 1;
        // Moves by a whole character so that the search never starts inside one. At the end of the
        // text, len stays 1, which pushes last_end past the bound and ends the loop.
        if (last_end < text.size()) decode_utf8_at(text, last_end, len);
        last_end += len;
        continue;
      }
      last_end = e;
      last_match_end = e;
      have_last = true;
      out.emplace_back(s, e);
    }
    onig_region_free(region, 1);
    return out;
  }

 private:
  regex_t* reg_;
  mutable std::mutex lock_;
};

namespace {

void init_oniguruma() {
  // Process-wide: Oniguruma's encoding set is initialised once for the whole library.
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
  });
}

}  // namespace

Result<TextPattern> TextPattern::regex(std::string_view pattern) {
  // Must come before onig_new, as the library has to be initialised first.
  init_oniguruma();
  regex_t* reg = nullptr;
  OnigErrorInfo info;
  const auto* p = reinterpret_cast<const OnigUChar*>(pattern.data());
  // Ruby syntax lets `^` and `$` match at each line, not just at the ends of the text.
  const int r = onig_new(&reg, p, p + pattern.size(), ONIG_OPTION_NONE, ONIG_ENCODING_UTF8, ONIG_SYNTAX_RUBY, &info);
  if (r != ONIG_NORMAL) {
    OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN];
    onig_error_code_to_str(message, r, &info);
    return Error{"invalid regex pattern: " + std::string(reinterpret_cast<char*>(message))};
  }
  TextPattern out;
  out.regex_ = std::make_shared<const Regex>(reg);
  return out;
}

TextPattern TextPattern::literal(std::string text) {
  TextPattern out;
  out.literal_ = std::move(text);
  return out;
}

// Accepts an object with exactly one member. A wrong key or a value that is not a string ends in
// the shared error below, while a bad expression returns the error from regex().
Result<TextPattern> TextPattern::from_json(const Json& json, std::string_view where) {
  if (json.is_object() && json.size() == 1) {
    const auto it = json.begin();
    const auto& key = it.key();
    const auto& value = it.value();
    if (value.is_string()) {
      if (key == "String") return literal(value.get<std::string>());
      if (key == "Regex") return regex(value.get<std::string>());
    }
  }
  return Error{std::string(where) + ": pattern must be {\"String\": ...} or {\"Regex\": ...}"};
}

std::vector<std::pair<std::size_t, std::size_t>> TextPattern::find_all(std::string_view text) const {
  if (regex_) return regex_->find_all(text);
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // An empty literal would be found at the same position forever, since pos would never advance.
  if (literal_.empty()) return out;
  std::size_t pos = 0;
  while ((pos = text.find(literal_, pos)) != std::string_view::npos) {
    out.emplace_back(pos, pos + literal_.size());
    // Continues after the match, so spans do not overlap: "aa" in "aaa" gives only (0,2).
    pos += literal_.size();
  }
  return out;
}

}  // namespace qz::search
