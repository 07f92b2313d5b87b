#include <gtest/gtest.h>

#include "voice/phonetic_key.h"
#include "voice/unicode_chars.h"

namespace qz::voice {
namespace {

TEST(PhoneticKey, FoldsLettersDropsSignsAndRepeats) {
  struct Case {
    const char* word;
    const char* key;
  };
  const Case cases[] = {
      {"бвгдз", "пфктс"},         // voiced to voiceless
      {"еыэяи", "и"},             // merged vowels count once
      {"жщш", "ш"},
      {"оа", "а"},
      {"юу", "у"},
      {"сервер", "сирфир"},
      {"касса", "каса"},          // a doubled letter
      {"подтвердить", "патфиртит"},  // д and т become equal; ь dropped at the end
      {"сдать", "стат"},          // з/д/т: с then т
      {"отдать", "атат"},         // т, д→т counts once
      {"вьюга", "фука"},
      {"съезд", "сист"},          // ъ dropped, е→и
      {"ссъс", "с"},              // equal around a dropped sign
      {"ёлка", "ёлка"},           // ё is not mapped
      {"Бобби", "Бапи"},          // uppercase passes unchanged
      {"ДД-22", "Д-2"},           // other characters pass, repeats of them too
      {"ъь", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(phonetic_key(to_code_points(c.word))), c.key) << c.word;
}

}  // namespace
}  // namespace qz::voice
