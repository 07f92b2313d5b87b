#include "search/words.h"

#include <gtest/gtest.h>

#include "meta_fixture.h"

namespace qz::search {
namespace {

class Words : public ::testing::Test {
 protected:
  SearchMeta meta = testing::make_meta(Json::object(), "ежик\tёж-е\nоружия\tоружие\nёжик\tёж\n");
};

TEST_F(Words, LemmaOfLowerCasesAndKeepsYo) {
  EXPECT_EQ(lemma_of(meta, "ОРУЖИЯ"), "оружие");
  EXPECT_EQ(lemma_of(meta, "Ёжик"), "ёж");
  EXPECT_EQ(lemma_of(meta, "ежик"), "ёж-е");
  EXPECT_EQ(lemma_of(meta, "Неизвестное"), "неизвестное");
  EXPECT_EQ(lemma_of(meta, "ΟΔΟΣ"), "οδος");  // final sigma
}

TEST_F(Words, KnownWordLookupTrimsOnlyTheListedMarks) {
  EXPECT_EQ(known_word_lookup(meta, "«Оружия»,"), "оружие");
  EXPECT_EQ(known_word_lookup(meta, "(оружия?!)"), "оружие");
  EXPECT_EQ(known_word_lookup(meta, "«»!."), "");
  EXPECT_EQ(known_word_lookup(meta, "-оружия"), "-оружия");
  EXPECT_EQ(known_word_lookup(meta, "оружия:"), "оружия:");
  EXPECT_EQ(known_word_lookup(meta, "о.ружия"), "о.ружия");
}

TEST_F(Words, IndexWordsSplitsAtEveryOtherCharacter) {
  using V = std::vector<std::string>;
  EXPECT_EQ(index_words(meta, "Кто-то и ОРУЖИЯ, оружия"), (V{"кто", "то", "оружие", "оружие"}));
  EXPECT_EQ(index_words(meta, "ст. 17.6 ч.1"), (V{"ст", "17", "6", "ч", "1"}));
  EXPECT_EQ(index_words(meta, "Україна"), (V{"укра", "на"}));
  EXPECT_EQ(index_words(meta, "ABC def9 Ёж"), (V{"abc", "def9", "ёж"}));
  EXPECT_EQ(index_words(meta, "В лесу И в поле"), (V{"лесу", "поле"}));
}

TEST_F(Words, ReplaceLatinWordsCutsLongRuns) {
  EXPECT_EQ(replace_latin_words(meta, "без латиницы"), "без латиницы");
  EXPECT_EQ(replace_latin_words(meta, "DM и Uk"), "дм и ук");
  EXPECT_EQ(replace_latin_words(meta, "12dm3"), "12дм3");
  EXPECT_EQ(replace_latin_words(meta, "abcdefdm"), "abcdefдм");
  EXPECT_EQ(replace_latin_words(meta, "abcdefd"), "abcdefd");
  EXPECT_EQ(replace_latin_words(meta, "Xy z"), "Xy z");
}

TEST_F(Words, StripNoiseAndFiller) {
  EXPECT_EQ(strip_noise_words(meta, "Подскажите,  пожалуйста\tdm \n статья"), "дм статья");
  EXPECT_EQ(strip_noise_words(meta, " подскажите  dm-пожалуйста "), "дм-пожалуйста");
  EXPECT_EQ(strip_noise_words(meta, "  подскажите\tпожалуйста dm?  "), "дм?");
  EXPECT_EQ(strip_noise_words(meta, " подскажите  пожалуйста "), " подскажите  пожалуйста ");
  EXPECT_EQ(strip_noise_words(meta, ""), "");
  EXPECT_EQ(strip_filler_words(meta, "Какая   статья за кражу"), "за кражу");
  EXPECT_EQ(strip_filler_words(meta, " какая статья "), " какая статья ");
}

}  // namespace
}  // namespace qz::search
