#include "search/ranking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>

#include "engine_fixture.h"
#include "meta_fixture.h"

namespace qz::search {
namespace {

using testing::chunk_json;
using testing::engine_of;
using Ids = std::vector<std::uint64_t>;

class Ranking : public ::testing::Test {
 protected:
  SearchMeta meta = testing::make_meta(Json::object(), "кражу\tкража\n");
};

TEST_F(Ranking, WorkedExampleOfFusionAndAdjustments) {
  Json chunks = Json::array();
  for (int i = 0; i < 10; ++i) chunks.push_back(chunk_json("слово" + std::to_string(i), std::to_string(i) + ".1"));
  chunks[9]["text"] = "альфа бета";
  chunks[7]["text"] = "альфа";
  chunks[7]["stars"] = 1;
  auto e = engine_of(meta, chunks);
  ASSERT_TRUE(e);

  auto candidates = fuse_groups({5, 2, 9}, {2, 7});
  ASSERT_EQ(candidates.size(), 4u);
  EXPECT_EQ((Ids{candidates[0].chunk, candidates[1].chunk, candidates[2].chunk, candidates[3].chunk}),
            (Ids{2, 5, 7, 9}));
  EXPECT_DOUBLE_EQ(candidates[0].score, 1.0 / 62 + 1.0 / 61);

  QuestionFacts facts;
  facts.coverage_words = {"альфа", "бета"};
  adjust_candidates(meta, *e, facts, {}, candidates);
  const Ids order = {candidates[0].chunk, candidates[1].chunk, candidates[2].chunk, candidates[3].chunk};
  EXPECT_EQ(order, (Ids{9, 2, 7, 5}));
  EXPECT_NEAR(candidates[0].score, 0.065873, 1e-6);
  EXPECT_NEAR(candidates[1].score, 0.044522, 1e-6);
  EXPECT_NEAR(candidates[2].score, 0.044129, 1e-6);
  EXPECT_NEAR(candidates[3].score, 0.026393, 1e-6);
  EXPECT_DOUBLE_EQ(candidates[3].score, 1.0 / 61 + 0.01);
  EXPECT_DOUBLE_EQ(candidates[2].score, 0.003 + (0.5 * 0.05 + 1.0 / 62));
}

TEST_F(Ranking, WordScoreIsBm25OverUnits) {
  const Json chunks = Json::array({chunk_json("кража кража грабёж", "1"), chunk_json("кража угон", "2"),
                                   chunk_json("кража", "3"), chunk_json("взятка", "4")});
  auto e = engine_of(meta, chunks);
  ASSERT_TRUE(e);
  const double avgdl = 7.0 / 4.0;
  auto term = [&](double tf, double dl, double idf) {
    return ((tf * 2.5) / (((dl * 0.75) / avgdl + 0.25) * 1.5 + tf)) * idf;
  };
  const double idf_common = std::log(4 - 3 + 0.5) - std::log(3 + 0.5);  // negative: replaced
  const double idf_rare = std::log(4 - 1 + 0.5) - std::log(1 + 0.5);
  const double replaced = 0.25 * ((idf_common + idf_rare + idf_rare + idf_rare) / 4);
  const auto list = word_list(*e, {"кража", "угон", "нет"});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].first, 1u);
  EXPECT_DOUBLE_EQ(list[0].second, term(1, 2, replaced) + term(1, 2, idf_rare));
  // The short unit outscores the one that says the word twice.
  EXPECT_EQ(list[1].first, 2u);
  EXPECT_DOUBLE_EQ(list[1].second, term(1, 1, replaced));
  EXPECT_EQ(list[2].first, 0u);
  EXPECT_DOUBLE_EQ(list[2].second, term(2, 3, replaced));
  // A word counted twice adds twice.
  EXPECT_DOUBLE_EQ(word_list(*e, {"угон", "угон"})[0].second, term(1, 2, idf_rare) + term(1, 2, idf_rare));
  // Every question starts from zero sums, also after questions on a larger engine and at once.
  Json more = chunks;
  for (int i = 0; i < 50; ++i) more.push_back(chunk_json("угон кража", std::to_string(i + 5)));
  auto larger = engine_of(meta, more);
  ASSERT_TRUE(larger);
  EXPECT_FALSE(word_list(*larger, {"угон", "кража"}).empty());
  EXPECT_EQ(word_list(*e, {"кража", "угон", "нет"}), list);
  std::vector<std::thread> threads;
  std::vector<std::vector<ScoredUnit>> lists(4);
  for (std::size_t t = 0; t < lists.size(); ++t) {
    threads.emplace_back([&, t] { lists[t] = t % 2 == 0 ? word_list(*e, {"кража", "угон", "нет"})
                                                        : word_list(*larger, {"угон", "кража"}); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(lists[0], list);
  EXPECT_EQ(lists[2], list);
  EXPECT_EQ(lists[1], word_list(*larger, {"угон", "кража"}));
}

TEST_F(Ranking, GroupsCapAtTwentyFiveAndVotesCoverTheWindow) {
  std::vector<std::uint64_t> unit_chunk;
  std::vector<ScoredUnit> list;
  for (std::uint32_t u = 0; u < 30; ++u) {
    unit_chunk.push_back(u < 4 ? 0 : u);
    list.emplace_back(u, 1.0);
  }
  VoteTable votes;
  const auto groups = collect_groups(unit_chunk, list, votes, 28);
  ASSERT_EQ(groups.size(), 25u);
  EXPECT_EQ(groups[0], 0u);
  EXPECT_EQ(groups[24], 27u);
  EXPECT_EQ(votes.at(0), 4u);
  EXPECT_EQ(votes.at(27), 1u);  // the 26th chunk still votes
  EXPECT_FALSE(votes.contains(28));
}

TEST_F(Ranking, VotesRoutesAndPenaltyAdjustments) {
  SearchMeta m = testing::make_meta(
      {{"w", {{"VOTES_BONUS", 0.1}, {"ROUTE_ALPHA", 1.0}, {"DEFINITION_MALUS", 0.5}}},
       {"categories", Json::parse(R"([{"triggers":["машина","скорость"],"laws":[["адм",1.0],["угол",0.2]]},
                                     {"triggers":["скорость"],"laws":[["угол",0.5]]}])")}});
  const Json chunks = Json::array({chunk_json("a", "1", {{"law", "АДМ кодекс"}, {"is_def", true}, {"stars", 2}}),
                                   chunk_json("b", "2", {{"law", "Угол"}, {"is_def", true}}),
                                   chunk_json("c", "3", {{"law", "прочее"}, {"fine_max", -5}})});
  auto e = engine_of(m, chunks);
  ASSERT_TRUE(e);
  std::vector<RankCandidate> candidates = {{0, std::nullopt, std::nullopt, 0}, {1, std::nullopt, std::nullopt, 0},
                                           {2, std::nullopt, std::nullopt, 0}};
  QuestionFacts facts;
  facts.routes = {{"адм", 0.6}, {"угол", 0.5}};
  adjust_candidates(m, *e, facts, {{0, 1}, {1, 9}, {2, 3}}, candidates);
  // Chunk 0: route 0.6 (law lower-cased), penalty bonus only; 1 vote gives nothing.
  // Chunk 1: route 0.5, definition malus, four votes' bonus. Chunk 2: fine counts as penalty, 2 votes.
  std::map<std::uint64_t, double> score;
  for (const auto& c : candidates) score[c.chunk] = c.score;
  EXPECT_DOUBLE_EQ(score[0], 0.6 + 0.003);
  EXPECT_DOUBLE_EQ(score[1], 4 * 0.1 + (0.5 - 0.5));
  EXPECT_DOUBLE_EQ(score[2], 2 * 0.1 + 0.003);
}

TEST_F(Ranking, RankUnitsEndToEnd) {
  SearchMeta m = testing::make_meta(
      {{"categories", Json::parse(R"([{"triggers":["скорость"],"laws":[["адм",1.0]]},
                                     {"triggers":["скорость","машина"],"laws":[["адм",0.5]]}])")},
       {"w", {{"ROUTE_ALPHA", 1.0}}}},
      "кражу\tкража\n");
  const Json chunks = Json::array({chunk_json("кража имущества", "12.4"), chunk_json("побои", "7.3"),
                                   chunk_json("скорость", "3.1", {{"law", "Адм кодекс"}}),
                                   chunk_json("оружие", "17.6")});
  const std::vector<float> vectors = {1, 0, 0, 1, 0.5f, 0.5f, -1, 0};
  auto e = engine_of(m, chunks, 2, vectors);
  ASSERT_TRUE(e);
  EXPECT_TRUE(rank_units(m, *e, std::nullopt, "кражу", 0).empty());
  EXPECT_EQ(rank_units(m, *e, std::nullopt, "кражу", 5), (Ids{0}));
  EXPECT_TRUE(rank_units(m, *e, std::nullopt, "", 5).empty());
  // With a vector every unit is a candidate; the word champion still leads.
  EXPECT_EQ(rank_units(m, *e, std::vector<float>{0, 1}, "кражу", 10), (Ids{0, 1, 2, 3}));
  EXPECT_EQ(rank_units(m, *e, std::vector<float>{0, 1}, "", 2), (Ids{1, 2}));
  // A shorter query uses its own length, a longer one only dim components.
  EXPECT_EQ(rank_units(m, *e, std::vector<float>{-1}, "", 1), (Ids{3}));
  EXPECT_EQ(rank_units(m, *e, std::vector<float>{0, 1, 100}, "", 1), (Ids{1}));
  // The route of one trigger (0.6) beats nothing; the word list decides otherwise.
  EXPECT_EQ(rank_units(m, *e, std::vector<float>{0, 1}, "скорость", 1), (Ids{2}));
  // An engine without vectors ranks by words even when a vector comes.
  auto words_only = engine_of(m, chunks, 0, {});
  ASSERT_TRUE(words_only);
  EXPECT_EQ(rank_units(m, *words_only, std::vector<float>{0, 1}, "побои", 10), (Ids{1}));
  EXPECT_EQ(rank_units(m, *words_only, std::vector<float>{}, "побои", ~std::uint64_t{0}), (Ids{1}));
}

TEST_F(Ranking, SlangAndFillerShapeTheScoringText) {
  const Json chunks = Json::array({chunk_json("оружие без лицензии", "17.6"), chunk_json("статья", "1.1"),
                                   chunk_json("пушка", "2.2")});
  auto e = engine_of(meta, chunks);
  ASSERT_TRUE(e);
  // "ствол" is no word of any text: expanded to оружие and пистолет.
  EXPECT_EQ(rank_units(meta, *e, std::nullopt, "ствол", 5), (Ids{0}));
  // "пушка" occurs in a text, so it is not expanded.
  EXPECT_EQ(rank_units(meta, *e, std::nullopt, "пушка", 5), (Ids{2}));
  // A question of filler words alone is scored as a whole.
  EXPECT_EQ(rank_units(meta, *e, std::nullopt, "какая статья", 5), (Ids{1}));
  // Filler words are dropped when something else is left.
  EXPECT_EQ(rank_units(meta, *e, std::nullopt, "статья оружие", 5), (Ids{0}));
}

}  // namespace
}  // namespace qz::search
