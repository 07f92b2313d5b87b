// Loading errors, settings and the guarantees the search engine relies on.

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/json_text.h"
#include "search/tokenizer/tokenizer.h"
#include "support/running_server.h"

namespace qz::search {
namespace {

// A small word-piece tokenizer: [CLS] and [SEP] around the text, lower-cased.
Json small_wordpiece() {
  // The ids here fix the numbers expected further down. "парковку" is not in the vocabulary as a
  // whole, so it becomes "парк" (6) and the continuing piece "##овку" (7). Each call parses a
  // fresh value, so a test can change its copy without touching another's.
  return Json::parse(R"({
    "version": "1.0", "truncation": null, "padding": null,
    "added_tokens": [
      {"id": 0, "content": "[PAD]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
      {"id": 1, "content": "[UNK]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
      {"id": 2, "content": "[CLS]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
      {"id": 3, "content": "[SEP]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true}
    ],
    "normalizer": {"type": "BertNormalizer", "clean_text": true, "handle_chinese_chars": true, "strip_accents": null, "lowercase": true},
    "pre_tokenizer": {"type": "BertPreTokenizer"},
    "post_processor": {"type": "BertProcessing", "sep": ["[SEP]", 3], "cls": ["[CLS]", 2]},
    "decoder": {"type": "WordPiece", "prefix": "##", "cleanup": true},
    "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##", "max_input_chars_per_word": 100,
              "vocab": {"[PAD]": 0, "[UNK]": 1, "[CLS]": 2, "[SEP]": 3, "штраф": 4, "за": 5, "парк": 6, "##овку": 7, ".": 8}}
  })");
}

Tokenizer load(const Json& json) {
  auto t = Tokenizer::from_json_text(json.dump());
  // An ASSERT would return without a value, which this function cannot do. The message is
  // evaluated when the check fails, so error() is not asked of a tokenizer that loaded.
  EXPECT_TRUE(t.ok()) << t.error().message;
  return std::move(t).value();
}

// Each case replaces one value in a definition that otherwise loads, so a refusal can be put down
// to that value.
TEST(TokenizerLoad, RejectsUnknownComponentsAndBadDefinitions) {
  struct Case {
    const char* name;
    const char* pointer;
    Json value;
  };
  const std::vector<Case> cases = {
      {"normalizer", "/normalizer", Json{{"type", "Frobnicate"}}},
      {"nested normalizer", "/normalizer", Json{{"type", "Sequence"}, {"normalizers", Json::array({Json{{"type", "Nope"}}})}}},
      {"pre-tokenizer", "/pre_tokenizer", Json{{"type", "Frobnicate"}}},
      {"model", "/model/type", "Frobnicate"},
      {"post-processor", "/post_processor", Json{{"type", "Frobnicate"}}},
      {"decoder", "/decoder", Json{{"type", "Frobnicate"}}},
      {"component without type", "/pre_tokenizer", Json::object()},
      {"vocabulary id not a number", "/model/vocab/за", "5"},
      {"split behaviour", "/pre_tokenizer", Json{{"type", "Split"}, {"pattern", {{"String", " "}}}, {"behavior", "Sideways"}}},
      {"bad regex", "/pre_tokenizer", Json{{"type", "Split"}, {"pattern", {{"Regex", "(unclosed"}}}, {"behavior", "Isolated"}}},
      {"template names a missing token", "/post_processor",
       Json::parse(R"({"type": "TemplateProcessing", "single": [{"SpecialToken": {"id": "<x>", "type_id": 0}}], "pair": [], "special_tokens": {}})")},
      {"truncation strategy", "/truncation", Json{{"max_length", 5}, {"strategy", "Middle"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json json = small_wordpiece();
    // The pointer reaches nested values too: "/model/vocab/за" turns the id 5 into the string "5"
    // and leaves the other words alone.
    json[Json::json_pointer(c.pointer)] = c.value;
    EXPECT_FALSE(Tokenizer::from_json_text(json.dump()).ok());
  }
  EXPECT_FALSE(Tokenizer::from_json_text("{not json").ok());
  EXPECT_FALSE(Tokenizer::from_json_text("[]").ok());
  // The vocabulary key is the single byte 0xFF, which cannot occur in UTF-8, while the JSON around
  // it is well formed.
  EXPECT_FALSE(Tokenizer::from_json_text("{\"model\": {\"type\": \"WordPiece\", \"vocab\": {\"\xff\": 1}}}").ok());
  EXPECT_FALSE(Tokenizer::from_file("/nonexistent/tokenizer.json").ok());
}

TEST(TokenizerLoad, ReadsAFile) {
  qz::testing::TempDir dir;
  const auto path = dir.path() / "tokenizer.json";
  qz::testing::write_file(path, small_wordpiece().dump());
  auto t = Tokenizer::from_file(path);
  ASSERT_TRUE(t.ok()) << t.error().message;
  auto e = t->encode("Штраф за парковку.", true);
  ASSERT_TRUE(e.ok());
  // Lower-casing lets "Штраф" match 4. Then "за" gives 5, "парковку" gives 6 and 7, and the full
  // stop gives 8, all between [CLS] (2) and [SEP] (3).
  EXPECT_EQ(e->ids, (std::vector<std::int64_t>{2, 4, 5, 6, 7, 8, 3}));
  EXPECT_EQ(e->attention_mask, std::vector<std::int64_t>(7, 1));
  EXPECT_EQ(e->type_ids, std::vector<std::int64_t>(7, 0));
}

TEST(TokenizerSettings, TruncationCountsSpecialTokensAndChecksStride) {
  Tokenizer t = load(small_wordpiece());
  EXPECT_EQ(t.added_special_tokens(), 2u);

  // The limit includes the tokens the post-processor adds: 4 - 2 leaves room for two pieces, 4 and
  // 5. Encoded without special tokens, the same text has four pieces, and all of them fit.
  ASSERT_TRUE(t.set_truncation({4}).ok());
  auto e = t.encode("штраф за парковку", true);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->ids, (std::vector<std::int64_t>{2, 4, 5, 3}));
  e = t.encode("штраф за парковку", false);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->ids, (std::vector<std::int64_t>{4, 5, 6, 7}));

  // Cutting from the left drops the start of the text, so the last two pieces, 6 and 7, stay
  // between the special tokens.
  ASSERT_TRUE(t.set_truncation({4, 0, TruncationStrategy::kLongestFirst, TruncationDirection::kLeft}).ok());
  e = t.encode("штраф за парковку", true);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->ids, (std::vector<std::int64_t>{2, 6, 7, 3}));

  ASSERT_TRUE(t.set_truncation({2}).ok());  // room for the special tokens only
  e = t.encode("штраф", true);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->ids, (std::vector<std::int64_t>{2, 3}));

  // The stride is measured against what is left after the special tokens: 9 is over 10 - 2 = 8 and
  // is refused, while 8 is accepted below. The message is compared in full, so any change to its
  // wording shows here.
  const auto stride = t.set_truncation({10, 9});
  ASSERT_FALSE(stride.ok());
  EXPECT_EQ(stride.error().message,
            "tokenizer stride set to 9, which is greater than or equal to its effective max length of 8 "
            "(= 10 original max length - 2 added special tokens), ");
  EXPECT_TRUE(t.set_truncation({10, 8}).ok());
  EXPECT_FALSE(t.set_truncation({1}).ok());  // less than the special tokens
  ASSERT_TRUE(t.truncation().has_value());
  EXPECT_EQ(t.truncation()->max_length, 10u);  // a refused setting changes nothing
}

TEST(TokenizerSettings, OverridesTheFilesOwnTruncationAndPadding) {
  Json json = small_wordpiece();
  json["truncation"] = Json::parse(R"({"direction": "Left", "max_length": 3, "strategy": "LongestFirst", "stride": 0})");
  json["padding"] = Json::parse(R"({"strategy": {"Fixed": 12}, "direction": "Right", "pad_to_multiple_of": null,
                                    "pad_id": 0, "pad_type_id": 0, "pad_token": "[PAD]"})");
  Tokenizer t = load(json);
  auto e = t.encode("штраф за парковку", true);
  ASSERT_TRUE(e.ok());
  // A limit of 3 leaves one piece, and the direction Left keeps the last one, 7. Nine [PAD] ids
  // then fill the three up to the fixed 12, and the mask is 0 over them.
  EXPECT_EQ(e->ids, (std::vector<std::int64_t>{2, 7, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(e->attention_mask, (std::vector<std::int64_t>{1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // The new setting replaces the file's as a whole, direction included: the three pieces kept are
  // the first ones, 4, 5 and 6, not the last.
  ASSERT_TRUE(t.set_truncation({5}).ok());
  t.disable_padding();
  e = t.encode("штраф за парковку", true);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->ids, (std::vector<std::int64_t>{2, 4, 5, 6, 3}));
  EXPECT_EQ(e->attention_mask, std::vector<std::int64_t>(5, 1));
}

// The longest accepted padding is 8192. A large multiple is refused as well, because rounding even
// a one-token text up to it would give a result at least that long.
TEST(TokenizerSettings, PaddingLongerThanAnyModelTakesIsRefusedAtLoad) {
  // The text stops right after the padding key; each case supplies the value, and the loop adds
  // the closing brace.
  const std::string model = R"({"model":{"type":"WordLevel","vocab":{"a":0},"unk_token":"a"},"padding":)";
  struct Case {
    std::string padding;
    bool loads;
  } const cases[] = {
      {R"({"strategy":{"Fixed":400000000}})", false},
      {R"({"strategy":{"Fixed":4611686018427387904}})", false},
      {R"({"strategy":{"Fixed":8193}})", false},
      {R"({"strategy":"BatchLongest","pad_to_multiple_of":400000000})", false},
      {R"({"strategy":"BatchLongest","pad_to_multiple_of":4611686018427387904})", false},
      {R"({"strategy":{"Fixed":8192},"pad_to_multiple_of":8})", true},
  };
  for (const auto& c : cases) {
    const auto t = Tokenizer::from_json_text(model + c.padding + "}");
    EXPECT_EQ(t.ok(), c.loads) << c.padding;
    if (t.ok()) {
      // The text "a" is one token, so the rest of the 8192 ids are padding. 8192 is already a
      // multiple of 8, so the rounding adds nothing.
      EXPECT_EQ(t->encode("a", true)->ids.size(), 8192u);
    }
  }
}

TEST(TokenizerEncode, EmptyTextKeepsOnlySpecialTokensAndBadUtf8Fails) {
  Tokenizer t = load(small_wordpiece());
  auto e = t.encode("", true);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->ids, (std::vector<std::int64_t>{2, 3}));
  // Text that normalizes to no pieces is a success with an empty list, not an error.
  e = t.encode("   ", false);
  ASSERT_TRUE(e.ok());
  EXPECT_TRUE(e->ids.empty());
  // 0xD0 opens a two-byte sequence, and the text ends before its second byte.
  EXPECT_FALSE(t.encode("штраф \xd0", true).ok());
}

TEST(TokenizerEncode, MissingUnknownTokenIsAnError) {
  Json json = small_wordpiece();
  // The token is defined in two places, so both entries go. In added_tokens it sits at index 1,
  // the same as its id.
  json["model"]["vocab"].erase("[UNK]");
  json["added_tokens"].erase(1);
  Tokenizer t = load(json);
  // The definition still loads, and words from the vocabulary encode. The error comes with the
  // first word that needs the unknown token.
  EXPECT_TRUE(t.encode("штраф", true).ok());
  const auto e = t.encode("неизвестное", true);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message, "WordPiece error: Missing [UNK] token from the vocabulary");
}

TEST(TokenizerEncode, ConcurrentEncodesAgree) {
  Json json = small_wordpiece();
  // Splitting by a regular expression makes all the threads run the same tokenizer's pattern at
  // once. The behaviour "Removed" drops the matched spaces, so the words reach the model without
  // them.
  json["pre_tokenizer"] = Json::parse(R"({"type": "Split", "pattern": {"Regex": "\\s+"}, "behavior": "Removed", "invert": false})");
  const Tokenizer t = load(json);
  const auto expected = t.encode("штраф за парковку", true);
  ASSERT_TRUE(expected.ok());
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so the counters need no lock, and the comparison is
  // made once on the main thread.
  std::vector<int> mismatches(4, 0);
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run;
    // the rest is shared by reference and outlives them through the join.
    threads.emplace_back([&, i] {
      for (int n = 0; n < 200; ++n) {
        const auto e = t.encode("штраф за парковку", true);
        if (!e.ok() || e->ids != expected->ids) ++mismatches[static_cast<std::size_t>(i)];
      }
    });
  }
  // The counters may be read once every thread has been joined.
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace qz::search
