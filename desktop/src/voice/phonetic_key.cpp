/*
 * Reduces a Russian word to a rough sound key, so that spellings which differ in voicing, in
 * similar vowels or in doubled letters meet in one key.
 */
#include "voice/phonetic_key.h"

namespace qz::voice {
namespace {

constexpr char32_t kDropped = 0xFFFFFFFF;  // not a code point

// Expects lower case; capitals and letters not listed pass unchanged.
char32_t key_char(char32_t c) {
  switch (c) {
    case U'б': return U'п';
    case U'в': return U'ф';
    case U'г': return U'к';
    case U'д': return U'т';
    case U'е': case U'ы': case U'э': case U'я': return U'и';
    case U'ж': case U'щ': return U'ш';
    case U'з': return U'с';
    case U'о': return U'а';
    case U'ю': return U'у';
    case U'ъ': case U'ь': return kDropped;
    default: return c;
  }
}

}  // namespace

std::u32string phonetic_key(std::u32string_view word) {
  std::u32string key;
  key.reserve(word.size());
  for (const char32_t c : word) {
    const char32_t k = key_char(c);
    if (k == kDropped) continue;
    // Compares mapped letters, so "отдать" gives "атат": "д" becomes a second "т" and is skipped.
    if (!key.empty() && key.back() == k) continue;
    key.push_back(k);
  }
  return key;
}

}  // namespace qz::voice
