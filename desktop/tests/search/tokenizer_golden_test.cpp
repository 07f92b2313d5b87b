// Our encodings against the reference library's, case by case (goldens made by
// scripts/tokenizer_goldens.mjs in the build tree).

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json_text.h"
#include "search/tokenizer/tokenizer.h"

namespace qz::search {
namespace {

// The folder is compiled in through a macro that the build has to define.
const std::filesystem::path kGoldens = QZ_TOKENIZER_GOLDENS;

// max_length is required and at() throws without it; the other settings have defaults. A strategy
// name that is not listed counts as LongestFirst, and a direction other than "Left" as Right.
TruncationSettings truncation_of(const Json& j) {
  TruncationSettings t{};
  t.max_length = j.at("max_length").get<std::size_t>();
  t.stride = j.value("stride", std::size_t{0});
  const std::string strategy = j.value("strategy", std::string("LongestFirst"));
  t.strategy = strategy == "OnlyFirst"    ? TruncationStrategy::kOnlyFirst
               : strategy == "OnlySecond" ? TruncationStrategy::kOnlySecond
                                          : TruncationStrategy::kLongestFirst;
  t.direction = j.value("direction", std::string("Right")) == "Left" ? TruncationDirection::kLeft : TruncationDirection::kRight;
  return t;
}

// The parameter is the name of a folder under kGoldens.
class TokenizerGoldens : public testing::TestWithParam<std::string> {};

TEST_P(TokenizerGoldens, MatchReferenceEncodings) {
  const auto dir = kGoldens / GetParam();
  ASSERT_TRUE(std::filesystem::exists(dir / "cases.json")) << "goldens missing; run through ctest: " << dir;
  auto loaded = Tokenizer::from_file(dir / "tokenizer.json");
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  auto cases = read_json_file_with(dir / "cases.json", {});
  ASSERT_TRUE(cases.has_value());
  // Without this check an empty list would skip the loop and the test would pass with nothing
  // compared.
  ASSERT_FALSE(cases->at("cases").empty());
  for (const auto& c : cases->at("cases")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    // The file is loaded once and copied for each case, because the settings changed below would
    // otherwise carry over into the next one.
    Tokenizer tokenizer = *loaded;
    // A case with file_settings keeps the padding and truncation that tokenizer.json brings. For
    // the others padding is off, and truncation is the case's own or off.
    if (!c.value("file_settings", false)) {
      tokenizer.disable_padding();
      if (c.contains("truncation") && !c.at("truncation").is_null()) {
        const auto st = tokenizer.set_truncation(truncation_of(c.at("truncation")));
        ASSERT_TRUE(st.ok()) << st.error().message;
      } else {
        tokenizer.disable_truncation();
      }
    }
    const auto encoding = tokenizer.encode(c.at("text").get<std::string>(), c.at("add_special_tokens").get<bool>());
    if (c.contains("error")) {
      EXPECT_FALSE(encoding.ok()) << "the reference failed with " << c.at("error");
      if (!encoding.ok()) {
        // Failures must agree in their wording too; the recorded text carries the prefix "Error:
        // ", which our message lacks.
        EXPECT_EQ("Error: " + encoding.error().message, c.at("error").get<std::string>());
      }
      // A case that records an error has no encoding to compare.
      continue;
    }
    ASSERT_TRUE(encoding.ok()) << encoding.error().message;
    EXPECT_EQ(encoding->ids, c.at("ids").get<std::vector<std::int64_t>>());
    EXPECT_EQ(encoding->type_ids, c.at("type_ids").get<std::vector<std::int64_t>>());
    EXPECT_EQ(encoding->attention_mask, c.at("attention_mask").get<std::vector<std::int64_t>>());
  }
}

// Each name needs its folder with tokenizer.json and cases.json; a missing cases.json fails the
// test instead of skipping it.
INSTANTIATE_TEST_SUITE_P(Families, TokenizerGoldens,
                         testing::Values("wordpiece_bert", "wordpiece_cased_template", "wordpiece_file_settings",
                                         "unigram_precompiled", "unigram_byte_fallback", "unigram_metaspace_first",
                                         "bpe_byte_level", "bpe_legacy_merges"));

}  // namespace
}  // namespace qz::search
