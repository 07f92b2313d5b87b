/*
 * Reads a member that must hold exactly one code point, with a fallback for a missing or null one.
 */
#include "search/tokenizer/json_fields.h"

#include "common/utf8.h"
#include "search/tokenizer/unicode_chars.h"

namespace qz::search::json_fields {

Result<char32_t> get_char(const Json& obj, std::string_view where, const char* key, char32_t fallback) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return fallback;
  if (!it->is_string()) return field_error(where, key, "a one-character string");
  const auto text = it->get<std::string>();
  if (text.empty() || !is_valid_utf8(text)) return field_error(where, key, "a one-character string");
  std::size_t len = 0;
  const char32_t c = decode_utf8_at(text, 0, len);
  // Leftover bytes mean a second code point, so a letter followed by a separate combining accent
  // is refused.
  if (len != text.size()) return field_error(where, key, "a one-character string");
  return c;
}

}  // namespace qz::search::json_fields
