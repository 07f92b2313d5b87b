/*
 * Checks how a query that names a law article is answered. A written number is found by the meta's
 * article_re, number words are put together by spoken_article_number, and pin_article places the
 * chunks of the named article ahead of the ranked list it is given. Engines are built in memory by
 * engine_of, and a chunk's id is its position in the JSON array, so inserting a chunk shifts the
 * ids expected after it.
 */
#include "search/article_pin.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "meta_fixture.h"

namespace qz::search {
namespace {

using testing::chunk_json;
using testing::engine_of;
using Ids = std::vector<std::uint64_t>;

class ArticlePin : public ::testing::Test {
 protected:
  // Holds make_meta's defaults; a test that needs other number words or another code order builds
  // its own SearchMeta.
  SearchMeta meta = testing::make_meta();
};

TEST_F(ArticlePin, SpokenNumbers) {
  // An article needs at least two numbers in a run: "двадцать пять" is the single number 25 and
  // gives nothing, while "пять двадцать" cannot be summed and gives 5.20. The longest run wins
  // (1.2.3 over 12.8), and the first of two equal ones. Numbers too large for an article, such as
  // 2024, are left out.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"двенадцать точка восемь", "12.8"},
      {"двенадцать восемь", "12.8"},
      {"сто двадцать пять точка восемь", "125.8"},
      {"двадцать пять", std::nullopt},
      {"пять двадцать", "5.20"},
      {"2024 двенадцать пять", "12.5"},
      {"12 и 8", std::nullopt},
      {"12 8 слово 1 2 3", "1.2.3"},
      {"двенадцать, восемь! статья", "12.8"},
      {"5 8 x 9 10", "5.8.9.10"},
      {"1 2 слово 3 4", "1.2"},
      {"99999999999999999999 1 2", "1.2"},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(spoken_article_number(meta, text), want) << text;

  // Sums saturate instead of overflowing.
  SearchMeta big = testing::make_meta(
      {{"numwords", {{"много", INT64_MAX}, {"ещё", 1}, {"минус", -3}}}});
  // "пять" is not among the three words given above and still reads as 5, so they are added to the
  // default number words instead of replacing them.
  EXPECT_EQ(spoken_article_number(big, "минус ещё пять"), "-3.1.5");
  EXPECT_EQ(spoken_article_number(big, "минус 4"), "-3.4");
  // "много ещё" is the largest 64-bit value plus 1; the saturated sum is left out as 2024 was, and
  // 1.2 remains.
  EXPECT_EQ(spoken_article_number(big, "много ещё 1 2"), "1.2");
}

// The article number's boundaries: invisible format characters beside it are no word
// characters, while letters, combining marks, connector punctuation and the join controls are.
TEST_F(ArticlePin, NumberBoundariesBesideInvisibleAndWordCharacters) {
  auto found = [&](const std::string& text) -> std::optional<std::string> {
    // The span holds begin and end offsets, so the length is their difference. Returning the
    // matched text lets a match on a mere part of the number show up as a failure.
    const auto span = meta.article_re.find_first(text);
    if (!span) return std::nullopt;
    return text.substr(span->first, span->second - span->first);
  };
  struct Neighbour {
    const char* name;
    std::string text;
    bool word;
  } const neighbours[] = {
      {"soft hyphen", "\u00ad", false},
      {"zero width space", "\u200b", false},
      {"byte order mark", "\ufeff", false},
      {"word joiner", "\u2060", false},
      {"left-to-right mark", "\u200e", false},
      {"right-to-left mark", "\u200f", false},
      {"mongolian vowel separator", "\u180e", false},
      {"blank", " ", false},
      {"cyrillic letter", "б", true},
      {"latin letter", "x", true},
      {"combining acute accent", "\u0301", true},
      {"low line", "_", true},
      {"undertie", "\u203f", true},
      {"zero width non-joiner", "\u200c", true},
      {"zero width joiner", "\u200d", true},
  };
  for (const auto& n : neighbours) {
    // A word character touching the number denies the match altogether: neither 2.08 after a
    // leading letter nor 12.0 before a trailing one may be found instead.
    const std::optional<std::string> want = n.word ? std::nullopt : std::optional<std::string>("12.08");
    EXPECT_EQ(found("ст. " + n.text + "12.08 ук"), want) << n.name << " before";
    EXPECT_EQ(found("ст. 12.08" + n.text + " ук"), want) << n.name << " after";
    EXPECT_EQ(found("ст. 12.08" + n.text), want) << n.name << " at the end";
  }
  EXPECT_EQ(found("1.1.1\u00ad"), "1.1.1");
  // Four digits before the point are too many, and the match may not begin later, at 234.5.
  EXPECT_EQ(found("1234.5"), std::nullopt);
}

TEST_F(ArticlePin, InvisibleCharactersBesideTheNumberPinItAsWritten) {
  const Json chunks = Json::array({
      chunk_json("a", "12.08", {{"chunk_id", "a#0"}}),  // 0
      chunk_json("b", "12.8", {{"chunk_id", "b#0"}}),   // 1
      chunk_json("c", "1.1", {{"chunk_id", "c#0"}}),    // 2
      chunk_json("d", "1.1.1", {{"chunk_id", "d#0"}}),  // 3
  });
  auto e = engine_of(meta, chunks);
  ASSERT_TRUE(e);
  // 12.08 and 12.8 are different articles. The written form keeps its zero and pins chunk 0; had
  // the soft hyphen hidden it, the spoken reading would give 12.8 and pin chunk 1, as in the last
  // case of this test.
  EXPECT_EQ(pin_article(meta, *e, "ст. 12.08\u00ad", {}, 5), Ids{0});
  EXPECT_EQ(pin_article(meta, *e, "1.1.1\u00ad", {}, 5), Ids{3});
  // A combining accent joins the number to the word before it: the digits are read as spoken.
  EXPECT_EQ(pin_article(meta, *e, "а\u030112.08", {}, 5), Ids{1});
}

TEST_F(ArticlePin, CodeOrderRank) {
  // merge_patch in chunk_json removes a member whose patch is null, so the last chunk has no kind
  // at all, just like the second. Both get the same rank as a kind that code_order does not list,
  // 9.
  auto e = engine_of(meta, Json::array({chunk_json("a", "1", {{"kind", "АК"}}), chunk_json("b", "1"),
                                        chunk_json("c", "1", {{"kind", "ЗЗ"}}), chunk_json("d", "1", {{"kind", nullptr}})}));
  ASSERT_TRUE(e);
  EXPECT_EQ(code_order_rank(meta, *e, 0), 2);
  EXPECT_EQ(code_order_rank(meta, *e, 1), 9);
  EXPECT_EQ(code_order_rank(meta, *e, 2), 9);
  EXPECT_EQ(code_order_rank(meta, *e, 3), 9);
}

TEST_F(ArticlePin, PinsTheNamedArticle) {
  // With all three kinds listed, the chunks of 17.6 have a definite order: УК 1, АК 2, ЗЗ 12,
  // hence ids 2, 0, 1.
  SearchMeta m = testing::make_meta({{"code_order", {{"УК", 1}, {"АК", 2}, {"ЗЗ", 12}}}});
  const Json chunks = Json::array({
      chunk_json("a", "17.6", {{"kind", "АК"}, {"uid", "ak"}, {"chunk_id", "ak#0"}}),      // 0
      chunk_json("b", "17.6", {{"kind", "ЗЗ"}, {"uid", "zz"}, {"chunk_id", "zz#0"}}),      // 1
      chunk_json("c", "17.6 ч.1", {{"kind", "УК"}, {"uid", "uk"}, {"chunk_id", "uk#0"}}),  // 2
      chunk_json("d", "17.6", {{"source", "_dossiers"}, {"chunk_id", "dos#0"}}),          // 3
      chunk_json("e", "3.1", {{"chunk_id", "x#0"}}),                                       // 4
      chunk_json("f", "3.2", {{"chunk_id", "uk#0"}}),                                      // 5 shares uk's id
      chunk_json("g", "12.08", {{"chunk_id", "g#0"}}),                                     // 6
      chunk_json("h", "9", {{"kind", "без"}, {"chunk_id", "h#0"}}),                         // 7
  });
  auto e = engine_of(m, chunks);
  ASSERT_TRUE(e);
  // Stands for the result of a search. It follows the pinned chunks in this order, without those
  // whose chunk_id is already pinned.
  const Ids ranked = {4, 5, 0};
  struct Case {
    std::string text;
    std::uint64_t k;
    Ids want;
  };
  // Traced for "статья 17.6": 2, 0 and 1 are pinned, chunk 3 is left out as a dossier, 4 follows,
  // 5 drops out for sharing uk#0 and 0 for being pinned already. k limits the whole list, pins
  // included, so k = 2 leaves {2, 0}. When two articles are named, as in the last case, the first
  // one is pinned.
  const std::vector<Case> cases = {
      {"", 5, ranked},
      {"про кражу", 5, ranked},
      {"статья 99.9", 5, ranked},
      {"статья 17.6", 10, {2, 0, 1, 4}},                 // by code order, uk's chunk_id removes 5
      {"17.6 ук", 10, {2, 4, 0}},                           // the abbreviation names the code
      {"17.6 административного кодекса", 10, {0, 4, 5}}, // a kind pattern names it
      {"17.6 коап", 10, {0, 4, 5}},
      {"17.6 пк", 10, {2, 0, 1, 4}},                     // unknown code: all of the article
      {"17.6", 2, {2, 0}},
      {"17.6", 0, {}},
      {"досье 17.6", 10, {3, 4, 5, 0}},
      {"досье 3.1", 10, {4, 5, 0}},                      // no dossier chunk: pinned as usual
      {"ДОСЬЕ 17.6", 1, {3}},
      {"12.08", 10, {6, 4, 5, 0}},
      {"двенадцать точка восемь", 10, ranked},           // spoken 12.8 is no key
      {"3.1 и 17.6", 10, {4, 5, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(pin_article(m, *e, c.text, ranked, c.k), c.want) << c.text << " k=" << c.k;
}

}  // namespace
}  // namespace qz::search
