/*
 * Cuts text into views at white space and glues such pieces back together; the views point into
 * the caller's text, which must outlive them.
 */
#include "search/whitespace_tokens.h"

#include "common/unicode_text.h"

namespace qz::search {

std::vector<std::string_view> whitespace_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  bool in_token = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t next = i;
    // The call moves next past the whole code point while i stays on its first byte, so a token
    // ends cleanly before a multi-byte space.
    if (is_unicode_white_space(next_code_point(text, next))) {
      if (in_token) tokens.push_back(text.substr(start, i - start));
      in_token = false;
    } else if (!in_token) {
      start = i;
      in_token = true;
    }
    i = next;
  }
  if (in_token) tokens.push_back(text.substr(start));
  return tokens;
}

std::string join_blank(const std::vector<std::string_view>& tokens) {
  std::string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) out += ' ';
    out += tokens[i];
  }
  return out;
}

}  // namespace qz::search
