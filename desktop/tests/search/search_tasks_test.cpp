// Searches over the generated sample law data directory, through the tasks the local API runs.
#include "search/search_tasks.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "search/engine.h"
#include "search/engine_registry.h"
#include "search/search_meta.h"
#include "support/thread_runner.h"

namespace qz::search {
namespace {

// The sample's engines and its search configuration, for one test.
class SampleEngines : public ::testing::Test {
 protected:
  // Static because it runs while the engines member is being initialised. It has to return a path,
  // so a missing variable cannot end just the one test: the failure is recorded and the process
  // aborts.
  static std::filesystem::path sample_dir() {
    const char* dir = std::getenv("QZ_SEARCH_SAMPLE");
    if (dir == nullptr) {
      ADD_FAILURE() << "QZ_SEARCH_SAMPLE is not set";
      std::abort();
    }
    return dir;
  }
  // Taken from the registry's own configuration, so the tasks search with the settings of the
  // folder the engines come from.
  const SearchMeta* search_meta() { return engines.search_config->meta(); }

  // GoogleTest builds a new fixture for each test, so each one starts with an empty engine cache.
  EngineRegistry engines{sample_dir(), std::make_shared<ModelSlot>()};
};
using LawSearch = SampleEngines;
using RulesSearch = SampleEngines;
using WarmUp = SampleEngines;

// Strings come out as they are, other values as their JSON text, so a null reads "null". A hit
// without the named member throws.
std::vector<std::string> field(const std::vector<Json>& hits, const char* name) {
  std::vector<std::string> values;
  for (const auto& h : hits) values.push_back(h.at(name).is_string() ? h.at(name).get<std::string>() : h.at(name).dump());
  return values;
}

TEST_F(LawSearch, FindsTheArticleAndWritesFullHits) {
  const auto hits = law_search_task(engines, search_meta(), "server_15_Lumora", "Какое наказание за убийство?",
                                    6, nullptr).value();
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits[0].at("uid"), "lumora-ук-6.1");
  // Comparing the whole text fixes the order of the members too, and that values a record lacks
  // are written as null and not left out.
  EXPECT_EQ(to_json_text(hits[0]),
            R"({"article":"6.1","currency":null,"fine_max":null,"fine_min":null,"jurisdiction":"штат Люмора",)"
            R"("law":"Уголовный кодекс","stars":5,"term":"60 месяцев","text":"Уголовный кодекс | Статья 6.1. )"
            R"(Убийство\nУмышленное причинение смерти другому человеку наказывается лишением свободы.",)"
            R"("title":"Убийство","uid":"lumora-ук-6.1"})");
  EXPECT_LE(hits.size(), 6u);
}

TEST_F(LawSearch, ArticleNumbersAndDossiersComeFirst) {
  // One article number can match several parts: 17.6 gives ч.1 and ч.2, in that order, ahead of
  // other hits.
  const auto by_number = law_search_task(engines, search_meta(), "server_15_Lumora", "статья 17.6", 6, nullptr).value();
  ASSERT_GE(by_number.size(), 2u);
  EXPECT_EQ(field(by_number, "article")[0], "17.6 ч.1");
  EXPECT_EQ(field(by_number, "article")[1], "17.6 ч.2");
  // Spoken numbers are turned into digits: "двенадцать точка четыре" is looked up as 12.4.
  const auto spoken = law_search_task(engines, search_meta(), "server_15_Lumora", "двенадцать точка четыре",
                                      3, nullptr).value();
  ASSERT_FALSE(spoken.empty());
  EXPECT_EQ(spoken[0].at("uid"), "lumora-ук-12.4");
  // The short code name after the number chooses between laws that may share article numbers.
  const auto with_code = law_search_task(engines, search_meta(), "server_15_Lumora", "3.1 ак", 3, nullptr).value();
  ASSERT_FALSE(with_code.empty());
  EXPECT_EQ(with_code[0].at("law"), "Административный кодекс");
  const auto dossier = law_search_task(engines, search_meta(), "server_15_Lumora", "досье 17.6", 3, nullptr).value();
  ASSERT_FALSE(dossier.empty());
  EXPECT_EQ(dossier[0].at("title"), "Досье УК 17.6");
}

TEST_F(LawSearch, TopicsAndConceptsAreNeverHits) {
  // The queries are worded after the reference records themselves, and the limit of 25 leaves room
  // for one to slip in further down the list.
  for (const char* q : {"задержание наручники зачитывание прав доставка в участок", "умысел форма вины"}) {
    const auto hits = law_search_task(engines, search_meta(), "server_15_Lumora", q, 25, nullptr).value();
    for (const auto& law : field(hits, "law")) EXPECT_NE(law, "Справка") << q;
  }
  // A limit of zero and an unknown server both give a successful, empty result; value() would not
  // be usable on an error.
  EXPECT_TRUE(law_search_task(engines, search_meta(), "server_15_Lumora", "убийство", 0, nullptr).value().empty());
  EXPECT_TRUE(law_search_task(engines, search_meta(), "server_99_None", "убийство", 6, nullptr).value().empty());
  const auto other = law_search_task(engines, search_meta(), "server_3_Tarbelia", "кража", 6, nullptr).value();
  ASSERT_FALSE(other.empty());
  EXPECT_EQ(other[0].at("currency"), "₸");
}

// The model run and the word steps run side by side, the scan on the runner's threads too; the
// hits are those of a search on one thread, also when the helpers start only afterwards.
TEST_F(LawSearch, SharedWithOtherThreadsGivesTheSameHits) {
  for (const char* q : {"Какое наказание за убийство?", "статья 17.6", "кража машины и побег от полиции", ""}) {
    // The searches without a runner set the expected hits for the two kinds of runner below.
    const auto alone = law_search_task(engines, search_meta(), "server_15_Lumora", q, 25, nullptr).value();
    const auto rules = rules_search_task(engines, search_meta(), q, std::nullopt, nullptr).value();
    {
      // The block ends the runner's threads before the next part begins, so they cannot help the
      // search on the held runner.
      qz::testing::ThreadRunner threads;
      EXPECT_EQ(law_search_task(engines, search_meta(), "server_15_Lumora", q, 25, &threads).value(), alone) << q;
      EXPECT_EQ(rules_search_task(engines, search_meta(), q, std::nullopt, &threads).value(), rules) << q;
    }
    // This runner keeps the helpers back until run_all(), so the search has to finish on the
    // calling thread alone. The helpers then start after it has returned, and must cope with
    // finding their work already done.
    qz::testing::HeldRunner held;
    EXPECT_EQ(law_search_task(engines, search_meta(), "server_15_Lumora", q, 25, &held).value(), alone) << q;
    held.run_all();
  }
}

TEST_F(RulesSearch, FiltersByServerAndStopsAtSix) {
  const auto dm = rules_search_task(engines, search_meta(), "убил без причины",
                                    std::string("server_15_Lumora"), nullptr).value();
  ASSERT_FALSE(dm.empty());
  EXPECT_EQ(dm[0].at("code"), "DM");
  auto codes = [&](const std::string& q, std::optional<std::string> server) {
    std::vector<std::string> out;
    const auto items = rules_search_task(engines, search_meta(), q, server, nullptr).value();
    for (const auto& item : items) {
      out.push_back(item.at("code"));
    }
    return out;
  };
  auto has = [](const std::vector<std::string>& v, const char* code) {
    return std::find(v.begin(), v.end(), code) != v.end();
  };
  // With no server given there is no filtering, so a rule whose servers list is empty can be
  // found; naming a server removes it.
  EXPECT_TRUE(has(codes("без формы на работе", std::nullopt), "STATE"));
  EXPECT_FALSE(has(codes("без формы на работе", "server_15_Lumora"), "STATE"));  // empty servers list
  EXPECT_TRUE(has(codes("капт ночью", "server_15_Lumora"), "CAPT"));
  EXPECT_FALSE(has(codes("капт ночью", "server_3_Tarbelia"), "CAPT"));
  const auto many = rules_search_task(engines, search_meta(), "запрещено игрок игре чате организации",
                                      std::nullopt, nullptr).value();
  // The task takes no limit from the caller: the query is broad enough to reach the cap of six.
  EXPECT_EQ(many.size(), 6u);
}

TEST_F(WarmUp, LoadsTheServerThenItsRulesEngine) {
  // The order matters: the first server has to be in the cache already for the second call to show
  // that it gets evicted.
  search_engine_load_task(engines, search_meta(), "server_3_Tarbelia", nullptr);
  // This one call loads two engines, the server's and then rules_solvanne. In the opposite order
  // the game server's load would not show that its partner is spared.
  search_engine_load_task(engines, search_meta(), "server_15_Lumora", nullptr);
  // The map is read directly from here on, which needs the registry's lock.
  std::lock_guard guard(engines.map_lock);
  // The rules engine's load kept the game server whose project's rules it holds.
  EXPECT_TRUE(engines.engines.contains("rules_solvanne"));
  EXPECT_TRUE(engines.engines.contains("server_15_Lumora"));
  EXPECT_FALSE(engines.engines.contains("server_3_Tarbelia"));
}

TEST(SearchHit, SkipsWhatIsNoHit) {
  EngineJson records;
  Chunk topic;
  topic.source = "_topics";
  topic.article = "1";
  Chunk concept_chunk = topic;
  concept_chunk.source = "_concepts";
  Chunk empty_article;
  empty_article.source = "УК";
  Chunk dossier;
  dossier.source = "_dossiers";
  dossier.article = "2";
  dossier.fine_min = -5;
  Engine e;
  // The engine is filled by hand with records alone, which is enough because building a hit reads
  // the chunk at the given index. Chunks 0 and 1 are ruled out by their source and chunk 2 by its
  // missing article.
  e.chunks = {topic, concept_chunk, empty_article, dossier};
  EXPECT_FALSE(build_search_hit(e, 0));
  EXPECT_FALSE(build_search_hit(e, 1));
  EXPECT_FALSE(build_search_hit(e, 2));
  // An index past the four chunks gives no hit instead of reading outside the list.
  EXPECT_FALSE(build_search_hit(e, 99));
  const auto hit = build_search_hit(e, 3);
  ASSERT_TRUE(hit);
  // A negative fine is passed on unchanged, while the term that was never set becomes null.
  EXPECT_EQ(hit->at("fine_min"), -5);
  EXPECT_TRUE(hit->at("term").is_null());
  EXPECT_EQ(hit->at("law"), "");
}

// The key joins two parts with a bar: what stands before the underscore, and what stands after the
// hash. Where a separator is missing, that part is the whole id, so "A#C" gives "A#C|C" and "A_B"
// gives "A|A_B".
TEST(RulesKey, FromChunkIds) {
  EXPECT_EQ(rules_key_of("A_B#C"), "A|C");
  EXPECT_EQ(rules_key_of("A#C"), "A#C|C");
  EXPECT_EQ(rules_key_of("A_B"), "A|A_B");
  EXPECT_EQ(rules_key_of("A"), "A|A");
  EXPECT_EQ(rules_key_of("general_3#2.1"), "general|2.1");
}

}  // namespace
}  // namespace qz::search
