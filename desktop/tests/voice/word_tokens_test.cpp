#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "voice/russian_words.h"
#include "voice/word_tokens.h"

namespace qz::voice {
namespace {

struct FilterCase {
  const char* text;
  const char* kept;
};

TEST(WordTokens, KeepsCyrillicDigitsAndShortUppercaseLatin) {
  const FilterCase cases[] = {
      {"штраф за hello", "штраф за"},               // lowercase Latin
      {"статья ГИБДД", "статья ГИБДД"},             // uppercase Cyrillic abbreviation
      {"ABCDEFG ABCDEF", "ABCDEF"},                 // seven uppercase Latin letters, then six
      {"café кафе", "кафе"},                        // accented Latin
      {"Ωμέγα омега", "омега"},                     // Greek
      {"ᲀот вот", "вот"},                           // a Cyrillic letter outside U+0400..U+04FF
      {"5-й пункт", "5-й пункт"},                   // digit, hyphen, Cyrillic
      {"ДПС-ник OKей Okей", "ДПС-ник OKей"},        // Latin beside Cyrillic: uppercase only
      {"ЧТО-ТО, ну... 42!", "ЧТО-ТО, ну... 42!"},  // punctuation stays
      {"ABCDефгHIJ", ""},                           // seven Latin letters in one token
      {"  \t раз\u00A0два\u3000три\n", "раз два три"},  // Unicode white space
      {"", ""},
      {" \u2003 ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(filter_word_tokens(c.text), c.kept) << c.text;
}

TEST(WordTokens, StepsThroughKeptTokens) {
  const std::string text = " раз hello  два ";
  std::size_t pos = 0;
  std::vector<std::string> tokens;
  while (const auto token = next_word_token(text, pos)) tokens.emplace_back(*token);
  EXPECT_EQ(tokens, (std::vector<std::string>{"раз", "два"}));
  EXPECT_FALSE(next_word_token(text, pos));
}

TEST(RussianWords, FindsLetterRunsJoinedBySingleHyphens) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"Ёлка и ёж", {"Ёлка", "и", "ёж"}},
      {"кто-то сказал: ДПС-ник", {"кто-то", "сказал", "ДПС-ник"}},
      {"а--б в-", {"а", "б", "в"}},
      {"-раз-два-три-", {"раз-два-три"}},
      {"5-й", {"й"}},
      {"ДПС2ник", {"ДПС", "ник"}},
      {"сіль їжак", {"с", "ль", "жак"}},   // і and ї are not in а..я
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> found;
    std::size_t pos = 0;
    while (const auto span = next_russian_word(c.text, pos)) {
      found.emplace_back(std::string_view(c.text).substr(span->begin, span->end - span->begin));
      pos = span->end;
    }
    EXPECT_EQ(found, c.words) << c.text;
  }
}

}  // namespace
}  // namespace qz::voice
