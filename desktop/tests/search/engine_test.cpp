/*
 * Checks how engine files are parsed and how an engine is built from them: JSON typing, units and
 * word statistics, vector counts, idf values and the article maps. The parser cases feed raw text
 * to parse_engine_json, while the index cases go through engine_of and then read the engine's
 * fields directly. Only the vector file case puts real files in a folder and calls load_engine.
 * The cases share a configuration whose lemma table has one row, so expected words depend on that
 * row and on the stop words of the base configuration.
 */
#include "search/engine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine_fixture.h"
#include "meta_fixture.h"
#include "support/running_server.h"

namespace qz::search {
namespace {

using testing::chunk_json;
using testing::engine_of;

class EngineFiles : public ::testing::Test {
 protected:
  SearchMeta meta = testing::make_meta(Json::object(), "краже\tкража\n");
};

TEST_F(EngineFiles, ChunksJsonTyping) {
  const Json good = chunk_json("текст", "1.1");
  // Wraps one chunk in a minimal record. The tail goes after the closing brace, which lets a case
  // put blanks or a second value behind a complete document.
  auto doc = [&](const Json& chunk, const std::string& tail = "") {
    return Json{{"dim", 0}, {"chunks", Json::array({chunk})}}.dump() + tail;
  };
  struct Case {
    std::string name;
    std::string text;
    bool valid;
  };
  // Erasing a member from a valid chunk leaves its absence as the only possible reason for a
  // refusal.
  Json no_stars = good;
  no_stars.erase("stars");
  Json no_chunk_id = good;
  no_chunk_id.erase("chunk_id");
  // A Json object cannot hold a key twice and would write 1e2 in another form, so such cases
  // splice raw text in right after the opening brace with insert(1, ...). The two depth cases pin
  // the nesting limit: the outer object plus 126 arrays makes 127 levels and passes, while 127
  // arrays make 128 and fail.
  std::vector<Case> cases = {
      {"plain", doc(good), true},
      {"extra keys", R"({"dim":0,"x":{"a":1},"chunks":[)" + good.dump().insert(1, R"("y":[1],)") + "]}", true},
      {"bom", "\xEF\xBB\xBF" + doc(good), false},
      {"trailing value", doc(good, " 1"), false},
      {"trailing blanks", doc(good, " \r\n\t"), true},
      {"no dim", R"({"chunks":[]})", false},
      {"negative dim", R"({"dim":-1,"chunks":[]})", false},
      {"dim 2.0", R"({"dim":2.0,"chunks":[]})", false},
      {"no stars", doc(no_stars), false},
      {"no chunk_id", doc(no_chunk_id), false},
      {"stars 1.0", doc(chunk_json("t", "1", {{"stars", 1.0}})), false},
      {"fine_min 1.5", doc(chunk_json("t", "1", {{"fine_min", 1.5}})), false},
      {"fine_min null", doc(chunk_json("t", "1", {{"fine_min", nullptr}})), true},
      {"fine_max 1e2", R"({"dim":0,"chunks":[)" + good.dump().insert(1, R"("fine_max":1e2,)") + "]}", false},
      {"term null", doc(chunk_json("t", "1", {{"term", nullptr}})), true},
      {"term number", doc(chunk_json("t", "1", {{"term", 3}})), false},
      {"is_def 0", doc(chunk_json("t", "1", {{"is_def", 0}})), false},
      {"phrases null", R"({"dim":0,"chunks":[)" + good.dump().insert(1, R"("phrases":null,)") + "]}", false},
      {"repeated key in chunk", R"({"dim":0,"chunks":[)" + good.dump().insert(1, R"("text":"a",)") + "]}", false},
      {"repeated top key", R"({"dim":0,"dim":0,"chunks":[]})", false},
      {"repeated unlisted key in chunk",
       R"({"dim":0,"chunks":[)" + good.dump().insert(1, R"("note":1,"note":2,)") + "]}", true},
      {"repeated unlisted top key", R"({"dim":0,"extra":1,"extra":2,"chunks":[]})", true},
      {"repeated unlisted key in rule", R"({"dim":0,"chunks":[],"rules":{"a":{"item":1,"n":1,"n":2}}})", true},
      {"rules null", R"({"dim":0,"chunks":[],"rules":null})", true},
      {"rules later wins", R"({"dim":0,"chunks":[],"rules":{"a":{"item":1},"a":{"item":2}}})", true},
      {"rule without item", R"({"dim":0,"chunks":[],"rules":{"a":{"servers":[]}}})", false},
      {"rule repeated key", R"({"dim":0,"chunks":[],"rules":{"a":{"item":1,"item":2}}})", false},
      {"rule servers null", R"({"dim":0,"chunks":[],"rules":{"a":{"item":1,"servers":null}}})", true},
      {"too deep", R"({"dim":0,"chunks":[],"x":)" + std::string(127, '[') + std::string(127, ']') + "}", false},
      {"deep enough", R"({"dim":0,"chunks":[],"x":)" + std::string(126, '[') + std::string(126, ']') + "}", true},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_engine_json(c.text).ok(), c.valid) << c.name;

  // The rules map may repeat a key, and the whole later rule replaces the earlier one. Its item is
  // kept as arbitrary JSON, here an object instead of a number.
  auto rules = parse_engine_json(R"({"dim":0,"chunks":[],"rules":{"a":{"item":1},"a":{"item":{"k":2}}}})");
  ASSERT_TRUE(rules && rules->rules);
  EXPECT_EQ(rules->rules->at("a").item, Json::parse(R"({"k":2})"));
  // A rule that names no servers must stay without a value, which differs from an empty list.
  EXPECT_FALSE(rules->rules->at("a").servers);
}

TEST_F(EngineFiles, UnitsWordsAndVectorCount) {
  // Makes four units: the first text, its two phrases and the second text. With dim 2 they need 4
  // * 2 = 8 floats.
  const Json chunks = Json::array({chunk_json("Кража и грабёж", "12.4", {{"phrases", {"о краже", "украл"}}}),
                                   chunk_json("Побои", "7.3")});
  auto e = engine_of(meta, chunks, 2, std::vector<float>(8, 0.5f));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->unit_chunk, (std::vector<std::uint64_t>{0, 0, 0, 1}));
  // The stop word "и" is not counted, so the first text has 2 words. The phrases have 2 and 1 and
  // the last text 1, which gives the 6 words over 4 units of avgdl below.
  EXPECT_EQ(e->unit_len, (std::vector<std::uint32_t>{2, 2, 1, 1}));
  EXPECT_EQ(e->chunk_words[0], (StringSet{"кража", "грабёж", "о", "украл"}));
  // Phrase words belong to the chunk's words but not to text_words, so "о" and "украл" are missing
  // here.
  EXPECT_EQ(e->text_words, (StringSet{"кража", "грабёж", "побои"}));
  EXPECT_TRUE(e->chunks[0].phrases.empty());
  EXPECT_DOUBLE_EQ(e->avgdl, 6.0 / 4.0);
  ASSERT_EQ(e->postings.at("кража").size(), 2u);
  // "краже" in the first phrase is indexed under its lemma, so unit 1 follows unit 0 in the same
  // posting list.
  EXPECT_EQ(e->postings.at("кража")[1].unit, 1u);

  // One vector per chunk instead of one per unit is rejected with the line.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(engine_of(meta, chunks, 2, std::vector<float>(4, 0.5f)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "векторы не совпали с юнитами: 2 4\n");
  ::testing::internal::CaptureStderr();
  // 2^63 * 4 overflows 64 bits and must count as a mismatch, not wrap to 0. The reported vector
  // count is 8 / 2^63, which is 0 in integer division.
  EXPECT_FALSE(engine_of(meta, chunks, std::uint64_t{1} << 63, std::vector<float>(8, 0.5f)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "векторы не совпали с юнитами: 0 4\n");
  // dim 0 with no vectors passes whatever the number of units.
  EXPECT_TRUE(engine_of(meta, chunks, 0, {}));
  // With no chunks the expected number of floats is 5 * 0, so the empty vector list fits a dim
  // other than zero.
  EXPECT_TRUE(engine_of(meta, Json::array(), 5, {}));
}

TEST_F(EngineFiles, VectorFileIgnoresTrailingBytes) {
  qz::testing::TempDir dir;
  const Json doc = {{"dim", 2}, {"chunks", Json::array({chunk_json("кража", "1")})}};
  qz::testing::write_file(dir.path() / "chunks.json", doc.dump());
  const float v[2] = {1.5f, -2.0f};
  // Two floats take 8 bytes. The 3 bytes after them cannot form a third float and must be dropped
  // without an error.
  qz::testing::write_file(dir.path() / "vectors.f32",
                          std::string(reinterpret_cast<const char*>(v), sizeof v) + std::string("\x01\x02\x03"));
  auto e = load_engine(meta, dir.path());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->vectors, (std::vector<float>{1.5f, -2.0f}));
  std::filesystem::remove(dir.path() / "vectors.f32");
  EXPECT_FALSE(load_engine(meta, dir.path()));
}

TEST_F(EngineFiles, IdfOfCommonWordsIsAQuarterOfTheMean) {
  const Json chunks = Json::array({chunk_json("кража грабёж", "1"), chunk_json("кража", "2"),
                                   chunk_json("кража побои", "3")});
  auto e = engine_of(meta, chunks);
  ASSERT_TRUE(e);
  // All three units contain "кража", so its raw idf is ln 0.5 - ln 3.5, about -1.946, while each
  // rare word gets ln 2.5 - ln 1.5, about 0.511. The mean includes the negative value and is about
  // -0.308, so the replacement, about -0.077, is still negative.
  const double raw_common = std::log(3 - 3 + 0.5) - std::log(3 + 0.5);
  const double raw_rare = std::log(3 - 1 + 0.5) - std::log(1 + 0.5);
  const double mean = (raw_common + raw_rare + raw_rare) / 3;
  EXPECT_DOUBLE_EQ(e->idf.at("кража"), 0.25 * mean);
  EXPECT_DOUBLE_EQ(e->idf.at("грабёж"), raw_rare);

  // One text has only stop words and the other no word characters. Both still become units, of
  // length 0, so unit numbers keep matching the chunks.
  auto empty = engine_of(meta, Json::array({chunk_json("и в", "1"), chunk_json("...", "2")}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->postings.empty());
  EXPECT_TRUE(empty->idf.empty());
  EXPECT_EQ(empty->unit_len, (std::vector<std::uint32_t>{0, 0}));
}

TEST_F(EngineFiles, ArticleMaps) {
  const Json chunks = Json::array({
      chunk_json("a", "17.6 ч.1", {{"uid", "n1"}}),
      chunk_json("b", "17.6 ч.2", {{"uid", "n1"}}),  // same source, uid and key: listed once
      chunk_json("c", "17.6", {{"source", "АК"}, {"uid", "n2"}}),
      chunk_json("d", "17.6", {{"source", "_dossiers"}, {"uid", "d1"}}),
      chunk_json("e", "17.6", {{"source", "_dossiers"}, {"uid", "d2"}}),
      chunk_json("f", "17.6", {{"source", "_topics"}}),
      chunk_json("g", " 17.6"),
      chunk_json("h", "3.1", {{"uid", ""}}),
      chunk_json("i", "3.1", {{"uid", ""}}),
  });
  auto e = engine_of(meta, chunks);
  ASSERT_TRUE(e);
  // Chunk 1 repeats the source and uid of chunk 0. Chunks 3 to 5 have sources starting with an
  // underscore, and the leading space of chunk 6 leaves it without a key.
  EXPECT_EQ(e->article_chunks.at("17.6"), (std::vector<std::uint64_t>{0, 2}));
  // Chunks 7 and 8 have an empty uid, so the article key stands in for it and the second one
  // counts as a repeat.
  EXPECT_EQ(e->article_chunks.at("3.1"), (std::vector<std::uint64_t>{7}));
  // Two dossiers share the article, and the first one is kept.
  EXPECT_EQ(e->dossier_chunk.at("17.6"), 3u);
  EXPECT_EQ(e->article_chunks.size(), 2u);
  EXPECT_EQ(e->unit_count(), 9u);
  // A tab does not end the key, unlike the space in "17.6 ч.1".
  EXPECT_EQ(article_key("17.6\tч.1"), "17.6\tч.1");
}

}  // namespace
}  // namespace qz::search
