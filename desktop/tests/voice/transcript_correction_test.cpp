#include <gtest/gtest.h>

#include <map>
#include <string>

#include "voice/transcript_correction.h"
#include "vocabulary_fixture.h"

namespace qz::voice {
namespace {

using nlohmann::json;
using testing::VocabularyFiles;

// A lemma table of one entry; other words are their own lemma.
std::string lemma(std::string_view word) {
  static const std::map<std::string, std::string, std::less<>> table = {{"нарушения", "нарушение"}};
  const auto it = table.find(word);
  return it == table.end() ? std::string(word) : it->second;
}

VocabularyFiles server_words() {
  VocabularyFiles files;
  files.order = {"сервер", "админ", "нарушение", "штраф", "бан", "капитан", "калитам"};
  files.counts = {{"админ", 12}, {"штраф", 4}};
  files.known = {"сервир"};
  return files;
}

struct Case {
  const char* heard;
  const char* corrected;
};

void expect_corrections(const VocabularyFiles& files, std::initializer_list<Case> cases) {
  const auto vocabulary = files.parse();
  ASSERT_TRUE(vocabulary);
  for (const auto& c : cases) EXPECT_EQ(correct_transcript(c.heard, &*vocabulary, lemma), c.corrected) << c.heard;
}

TEST(TranscriptCorrection, WordsAgainstTheVocabulary) {
  expect_corrections(server_words(), {
      {"сирвер", "сервер"},                  // same phonetic key
      {"Сирвер", "сервер"},                  // the vocabulary's spelling replaces the heard case
      {"Сервир", "Сервир"},                  // a known word stays
      {"Сёрвир", "Сёрвир"},                  // known once ё is е; stays with its ё
      {"Админ", "Админ"},                    // a counted word stays as heard
      {"Ад-мин", "админ"},                   // hyphenated, counted without the hyphen
      {"АД-МИН", "админ"},
      {"сир-вер", "сервер"},                 // short parts go on as one word
      {"админ-сервер", "админ-сервер"},      // a part of four letters or more: stays
      {"админсирвер", "админ сервер"},       // heard as one, two vocabulary words
      {"нарушениенарушение", "нарушение нарушение"},  // both parts as long as the longest key
      {"Админсервер", "админ сервер"},
      {"нарушения", "нарушения"},            // another form of the candidate
      {"нарушеня", "нарушение"},             // same key, other lemma
      {"капитар", "капитан"},                // one of seven letters differs
      {"капиттар", "капитан"},               // doubled letters count once in the key
      {"калисар", "калисар"},                // two of seven differ
      {"бон", "бон"},                        // shorter than min_len
      {"штрап", "штрап"},                    // one of five differs: 0.8 < 0.85
      {"ГИБДД", "ГИБДД"},                    // no candidate
  });
}

TEST(TranscriptCorrection, AWordOfAMillionLettersStays) {
  // Looking up both parts at every split position would take hours here; only positions whose
  // parts fit the longest key are looked at.
  std::string word;
  for (int i = 0; i < 150000; ++i) word += "капитан";
  const auto vocabulary = server_words().parse();
  ASSERT_TRUE(vocabulary);
  EXPECT_EQ(correct_transcript(word, &*vocabulary, lemma), word);
}

TEST(TranscriptCorrection, TextAroundTheWordsStays) {
  expect_corrections(server_words(), {
      {"hello,  Сирвер,\tГИБДД!", "сервер, ГИБДД!"},
      {"5-й сир-вер—бан; (сирвер)", "5-й сервер—бан; (сервер)"},
      {"", ""},
      {"123 ...", "123 ..."},
  });
}

TEST(TranscriptCorrection, LimitsComeFromTheVocabulary) {
  VocabularyFiles files = server_words();
  files.settings = {{"min_len", 3}, {"min_sim", 0.8}};
  expect_corrections(files, {
      {"бон", "бан"},      // three letters are corrected now
      {"штрап", "штраф"},  // similarity exactly min_sim
      {"ад", "ад"},
  });
}

TEST(TranscriptCorrection, EqualSimilarityPrefersTheCountThenTheOrder) {
  // калитан differs from капитан and from калитам in one position each.
  VocabularyFiles files;
  files.order = {"капитан", "калитам"};
  expect_corrections(files, {{"калитан", "капитан"}});
  files.counts = {{"капитан", 5}, {"калитам", 9}};
  expect_corrections(files, {{"калитан", "калитам"}});
  files.counts = {{"капитан", 9}, {"калитам", 9}};
  expect_corrections(files, {{"калитан", "капитан"}});
}

TEST(TranscriptCorrection, StockPhrasesEmptyTheResult) {
  VocabularyFiles files = server_words();
  files.settings = {{"hallucinations", json::array({"продолжение следует", "субтитры"})}};
  expect_corrections(files, {
      {"Ну, ПРОДОЛЖЕНИЕ следует...", ""},
      {"СубТитры сделал DimaTorzok", ""},
      {"продолжение, следует", "продолжение, следует"},
  });
  files.settings = {{"hallucinations", json::array({""})}};
  expect_corrections(files, {{"сирвер", ""}});
}

TEST(TranscriptCorrection, WithoutAVocabularyOnlyTheFilterApplies) {
  EXPECT_EQ(correct_transcript("hello  сирвер субтитры", nullptr, lemma), "сирвер субтитры");
}

}  // namespace
}  // namespace qz::voice
