/*
 * Checks how a vocabulary is built from three texts: the word order with its settings, the word
 * counts and the known-word set. The parsing tests make these texts in memory through
 * VocabularyFiles; the last two tests write them to a temporary folder, to load them by folder and
 * then through a voice input that keeps what it loaded. A failed build gives an empty result, so a
 * test asserts the vocabulary before it looks inside.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/running_server.h"
#include "voice/unicode_chars.h"
#include "voice/vocabulary.h"
#include "voice/vocabulary_once.h"
#include "voice/voice_input.h"
#include "vocabulary_fixture.h"

namespace qz::voice {
namespace {

using nlohmann::json;
using testing::VocabularyFiles;

TEST(VoiceVocabulary, OneEntryPerKeyInFirstOrderWithTheLastWord) {
  VocabularyFiles files;
  files.order = {"сервер", "штраф", "сирвер", "сёрвер"};  // сервер and сирвер share a key; ё is not mapped
  files.counts = {{"сирвер", 3}, {"штраф", 7}, {"сервер", 9}};
  const auto vocabulary = files.parse();
  ASSERT_TRUE(vocabulary);
  // Four words give three entries, because сервер and сирвер both have the key сирфир.
  const auto entries = vocabulary->order_entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(to_utf8(entries[0].key), "сирфир");
  // The entry keeps the place that сервер opened but carries the later word. Its count belongs to
  // the word kept: 3 for сирвер, not the 9 of сервер.
  EXPECT_EQ(entries[0].word, "сирвер");
  EXPECT_EQ(entries[0].count, 3u);
  EXPECT_EQ(entries[1].word, "штраф");
  EXPECT_EQ(entries[1].count, 7u);
  EXPECT_EQ(to_utf8(entries[2].key), "сёрфир");
  // сёрвер is missing from the counts, which reads as 0 and is no error.
  EXPECT_EQ(entries[2].count, 0u);
  EXPECT_EQ(*vocabulary->word_of_key(U"сирфир"), "сирвер");
  // The lookup wants the whole key: one letter less finds nothing and gives a null pointer.
  EXPECT_EQ(vocabulary->word_of_key(U"сирфи"), nullptr);
  // Counts are kept apart from the entries: сервер lost its entry to сирвер, yet its count is
  // still found.
  EXPECT_TRUE(vocabulary->has_count("сервер"));
}

TEST(VoiceVocabulary, SettingsFallBackToTheirDefaults) {
  struct Case {
    json settings;
    std::string prompt;
    std::vector<std::string> hallucinations;
    std::uint64_t min_len;
    double min_sim;
  };
  // A setting of the wrong type falls back alone and leaves its neighbours as they are. min_len
  // takes whole numbers from 0 up, so 0 and 7 stay while -1, 2.5 and "7" give 4. min_sim takes any
  // of the numbers tried here without a range check: 1 becomes 1.0 and -2 stays -2.0. One element
  // that is not text empties the whole hallucinations list.
  const Case cases[] = {
      {json::object(), "", {}, 4, 0.85},
      {{{"prompt", "Штраф, сервер"}, {"hallucinations", json::array({"спасибо", "Субтитры"})}, {"min_len", 0}, {"min_sim", 1}},
       "Штраф, сервер", {"спасибо", "Субтитры"}, 0, 1.0},
      {{{"prompt", 5}, {"hallucinations", json::array({"спасибо", 1})}, {"min_len", -1}, {"min_sim", "0.5"}}, "", {}, 4, 0.85},
      {{{"prompt", nullptr}, {"hallucinations", "спасибо"}, {"min_len", 2.5}, {"min_sim", -2}}, "", {}, 4, -2.0},
      {{{"min_len", "7"}, {"min_sim", 0.5}}, "", {}, 4, 0.5},
      {{{"min_len", 7}, {"hallucinations", json::array()}}, "", {}, 7, 0.85},
  };
  for (const auto& c : cases) {
    VocabularyFiles files;
    files.order = {"штраф"};
    files.settings = c.settings;
    const auto vocabulary = files.parse();
    ASSERT_TRUE(vocabulary) << c.settings;
    EXPECT_EQ(vocabulary->prompt(), c.prompt) << c.settings;
    EXPECT_EQ(vocabulary->hallucinations(), c.hallucinations) << c.settings;
    EXPECT_EQ(vocabulary->min_len(), c.min_len) << c.settings;
    // Comparing doubles exactly works here because the JSON library writes a double so that it
    // reads back as the same value.
    EXPECT_EQ(vocabulary->min_sim(), c.min_sim) << c.settings;
  }
}

TEST(VoiceVocabulary, AnyBrokenFileMeansNoVocabulary) {
  const VocabularyFiles good = [] {
    VocabularyFiles files;
    files.order = {"штраф"};
    files.counts = {{"штраф", 1}};
    files.known = {"штраф"};
    return files;
  }();
  // Shows that the unspoiled texts parse; otherwise the refusals below could have a cause common
  // to all rows.
  ASSERT_TRUE(good.parse());
  struct Case {
    const char* what;
    std::string voice_json;
    std::string vocab_json;
    std::string known_fst;
  };
  // Each row spoils one text and takes the other two from good, so the refusal comes from the
  // spoiled one. Unlike a setting, a bad order or count has no default to fall back to. Counts go
  // by the JSON number type, so 1.0 is refused although its value is whole.
  const Case cases[] = {
      {"no order", R"({"prompt":"x"})", good.vocab_json(), good.known_fst()},
      {"order not an array", R"({"order":"штраф"})", good.vocab_json(), good.known_fst()},
      {"order with a number", R"({"order":["штраф",1]})", good.vocab_json(), good.known_fst()},
      {"voice.json not JSON", R"({"order":["штраф"])", good.vocab_json(), good.known_fst()},
      {"voice.json an array", R"([["штраф"]])", good.vocab_json(), good.known_fst()},
      {"fractional count", good.voice_json(), R"({"штраф":1.5})", good.known_fst()},
      {"integral count written as a fraction", good.voice_json(), R"({"штраф":1.0})", good.known_fst()},
      {"negative count", good.voice_json(), R"({"штраф":-1})", good.known_fst()},
      {"count as text", good.voice_json(), R"({"штраф":"1"})", good.known_fst()},
      {"counts not an object", good.voice_json(), R"([1])", good.known_fst()},
      {"counts not JSON", good.voice_json(), R"({"штраф":})", good.known_fst()},
      {"known set not a set file", good.voice_json(), good.vocab_json(), "штраф\n"},
      {"known set cut short", good.voice_json(), good.vocab_json(), good.known_fst().substr(0, 30)},
  };
  for (const auto& c : cases) EXPECT_FALSE(VoiceVocabulary::parse(c.voice_json, c.vocab_json, c.known_fst)) << c.what;
}

TEST(VoiceVocabulary, RepeatedCountKeepsTheLastValue) {
  VocabularyFiles files;
  files.order = {"штраф"};
  // The counts are written by hand because the fixture's map cannot hold the same word twice. The
  // known set is empty here, which is still a valid set.
  const auto vocabulary = VoiceVocabulary::parse(files.voice_json(), R"({"штраф":2,"штраф":5})", files.known_fst());
  ASSERT_TRUE(vocabulary);
  EXPECT_EQ(vocabulary->order_entries()[0].count, 5u);
}

// Writes the three texts under the file names that VoiceVocabulary::load() looks for, creating the
// folder first if needed.
void write_folder(const std::filesystem::path& folder, const VocabularyFiles& files) {
  std::filesystem::create_directories(folder);
  testing::write_file(folder / "voice.json", files.voice_json());
  testing::write_file(folder / "vocab.json", files.vocab_json());
  testing::write_file(folder / "known.fst", files.known_fst());
}

TEST(VoiceVocabulary, LoadsTheThreeFilesOfAFolder) {
  testing::TempDir dir;
  VocabularyFiles files;
  files.order = {"штраф"};
  files.known = {"сервер"};
  write_folder(dir.path(), files);
  const auto vocabulary = VoiceVocabulary::load(dir.path());
  ASSERT_TRUE(vocabulary);
  EXPECT_TRUE(vocabulary->is_known("сервер"));
  // A mere beginning of a known word does not count as known.
  EXPECT_FALSE(vocabulary->is_known("серве"));

  // The other two files are still there, so one missing file is enough to get no vocabulary.
  std::filesystem::remove(dir.path() / "known.fst");
  EXPECT_FALSE(VoiceVocabulary::load(dir.path()));
  EXPECT_FALSE(VoiceVocabulary::load(dir.path() / "missing"));
}

TEST(VoiceVocabulary, AVoiceInputLoadsItsVocabularyOnceFromTheFirstDirectory) {
  testing::TempDir dir;
  VocabularyFiles files;
  files.order = {"штраф"};
  files.settings = {{"prompt", "первый"}};
  // The files go into the voice subfolder, while init_voice_vocabulary() is given the directory
  // above it.
  write_folder(dir.path() / "voice", files);
  VoiceInput voice(built_in_voice_settings());
  const VoiceVocabulary* first = init_voice_vocabulary(voice, &dir.path());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->prompt(), "первый");
  // Files changed or removed later are not read again.
  std::filesystem::remove_all(dir.path() / "voice");
  // Once a vocabulary is loaded the directory no longer matters, not even a null one: the same
  // pointer comes back.
  EXPECT_EQ(init_voice_vocabulary(voice, nullptr), first);
  EXPECT_EQ(init_voice_vocabulary(voice, &dir.path()), first);
  // Another voice input loads its own.
  VoiceInput other(built_in_voice_settings());
  // The folder is gone by now, so a new input finds nothing. A cache shared by the process would
  // have returned the first vocabulary here.
  EXPECT_EQ(init_voice_vocabulary(other, &dir.path()), nullptr);
}

}  // namespace
}  // namespace qz::voice
