/*
 * Checks how words are looked up, split and cleaned for search, using a three-entry lemma table.
 * The fixture builds new search data for each test and the tests hand it to free functions, so no
 * test depends on another. The word matcher is also compared with a separately compiled regular
 * expression, over every code point and over random bytes from a fixed seed, so a failure can be
 * repeated.
 */
#include "search/words.h"

#include <gtest/gtest.h>

#include <unicode/utf8.h>

#include <random>

#include "meta_fixture.h"

namespace qz::search {
namespace {

class Words : public ::testing::Test {
 protected:
  // Each line holds a form, a tab and its lemma. "ежик" and "ёжик" have different lemmas, so
  // treating ё as е would show.
  SearchMeta meta = testing::make_meta(Json::object(), "ежик\tёж-е\nоружия\tоружие\nёжик\tёж\n");
};

TEST_F(Words, LemmaOfLowerCasesAndKeepsYo) {
  EXPECT_EQ(lemma_of(meta, "ОРУЖИЯ"), "оружие");
  EXPECT_EQ(lemma_of(meta, "Ёжик"), "ёж");
  EXPECT_EQ(lemma_of(meta, "ежик"), "ёж-е");
  // A word missing from the table comes back as its own lower-case form.
  EXPECT_EQ(lemma_of(meta, "Неизвестное"), "неизвестное");
  EXPECT_EQ(lemma_of(meta, "ΟΔΟΣ"), "οδος");  // final sigma
}

TEST_F(Words, KnownWordLookupTrimsOnlyTheListedMarks) {
  EXPECT_EQ(known_word_lookup(meta, "«Оружия»,"), "оружие");
  EXPECT_EQ(known_word_lookup(meta, "(оружия?!)"), "оружие");
  EXPECT_EQ(known_word_lookup(meta, "«»!."), "");
  // A mark that is not trimmed stays part of the word, so the lookup misses and returns the text
  // itself.
  EXPECT_EQ(known_word_lookup(meta, "-оружия"), "-оружия");
  EXPECT_EQ(known_word_lookup(meta, "оружия:"), "оружия:");
  EXPECT_EQ(known_word_lookup(meta, "о.ружия"), "о.ружия");
}

TEST_F(Words, IndexWordsSplitsAtEveryOtherCharacter) {
  using V = std::vector<std::string>;
  EXPECT_EQ(index_words(meta, "Кто-то и ОРУЖИЯ, оружия"), (V{"кто", "то", "оружие", "оружие"}));
  EXPECT_EQ(index_words(meta, "ст. 17.6 ч.1"), (V{"ст", "17", "6", "ч", "1"}));
  // The letter "ї" is outside the pattern and splits the word in two.
  EXPECT_EQ(index_words(meta, "Україна"), (V{"укра", "на"}));
  EXPECT_EQ(index_words(meta, "ABC def9 Ёж"), (V{"abc", "def9", "ёж"}));
  // "В" and "И" are dropped, though "ч" above is kept, so length alone does not decide it.
  EXPECT_EQ(index_words(meta, "В лесу И в поле"), (V{"лесу", "поле"}));
}

// The word matches are those of the pattern as a regular expression: over every code point,
// including those that fold to a listed letter (the Kelvin sign, the long s, old Cyrillic
// letters), and over byte strings that are not UTF-8.
TEST_F(Words, WordMatchesAreThoseOfThePattern) {
  const auto pattern = Pattern::compile("(?i)[а-яёa-z0-9]+");
  ASSERT_TRUE(pattern);
  std::string every;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    char bytes[4];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    // Every third code point is joined to the next one, so matches are tested both across
    // neighbours and between spaces.
    every.append(bytes, static_cast<std::size_t>(length)).append(c % 3 == 0 ? "" : " ");
  }
  EXPECT_EQ(meta.word_re.find_all(every), pattern->find_all(every));
  // The three characters take 3, 2 and 3 bytes and form one match of 8.
  EXPECT_EQ(meta.word_re.find_all("\u212A\u017F\u1C80"), (std::vector<MatchSpan>{{0, 8}}));

  const unsigned char alphabet[] = {'a', 'Z', '0', ' ', 0xD0, 0xD1, 0x90, 0xB0, 0x81, 0x91, 0xBF, 0xC0, 0xE1,
                                    0xB2, 0xE2, 0x84, 0xAA, 0xC5, 0xED, 0xA0, 0xF0, 0xF4, 0x8F, 0xFF, 0x80};
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (std::size_t n = random() % 12; n > 0; --n) text += static_cast<char>(alphabet[random() % sizeof alphabet]);
    ASSERT_EQ(meta.word_re.find_all(text), pattern->find_all(text)) << ::testing::PrintToString(text);
  }
}

TEST_F(Words, ReplaceLatinWordsCutsLongRuns) {
  EXPECT_EQ(replace_latin_words(meta, "без латиницы"), "без латиницы");
  EXPECT_EQ(replace_latin_words(meta, "DM и Uk"), "дм и ук");
  EXPECT_EQ(replace_latin_words(meta, "12dm3"), "12дм3");
  // The first six letters are taken as one piece, and the "dm" after them is replaced as a word of
  // its own.
  EXPECT_EQ(replace_latin_words(meta, "abcdefdm"), "abcdefдм");
  EXPECT_EQ(replace_latin_words(meta, "abcdefd"), "abcdefd");
  EXPECT_EQ(replace_latin_words(meta, "Xy z"), "Xy z");
}

TEST_F(Words, StripNoiseAndFiller) {
  EXPECT_EQ(strip_noise_words(meta, "Подскажите,  пожалуйста\tdm \n статья"), "дм статья");
  EXPECT_EQ(strip_noise_words(meta, " подскажите  dm-пожалуйста "), "дм-пожалуйста");
  EXPECT_EQ(strip_noise_words(meta, "  подскажите\tпожалуйста dm?  "), "дм?");
  // When nothing would be left, the text is returned untouched, spaces included.
  EXPECT_EQ(strip_noise_words(meta, " подскажите  пожалуйста "), " подскажите  пожалуйста ");
  EXPECT_EQ(strip_noise_words(meta, ""), "");
  EXPECT_EQ(strip_filler_words(meta, "Какая   статья за кражу"), "за кражу");
  EXPECT_EQ(strip_filler_words(meta, " какая статья "), " какая статья ");
}

}  // namespace
}  // namespace qz::search
