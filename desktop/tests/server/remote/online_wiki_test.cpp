// Online counts from the fake servers API and the fake game wiki search, through the real program.
#include "remote_fixture.h"
#include "server/remote/online_wiki_routes.h"

namespace qz::testing {
namespace {

using namespace std::chrono_literals;

// Drives the online counts and the wiki search against one fake service. The counts are built from
// two requests, one for each project, and whatever fails there just adds nothing. The search
// passes on the data part of a single answer and turns a failure into 503. Both keep their results
// for a time, so tests either move the clock or use a new query to reach the service again.
class OnlineWikiTest : public RemoteRouteTest {
 protected:
  void SetUp() override {
    RemoteRouteTest::SetUp();
    start();
  }
  static json servers(json list) { return json{{"json", {{"result", {{"servers", std::move(list)}}}}}}; }
};

// Only entries with a text id and a whole, non-negative player count survive: 1.5, -3, "7", the id
// 4 and "junk" are dropped, while 0 is kept. For a repeated id the last count wins, 121 over 120.
// The second answer is used in spite of its status 500, because its body has the right form.
TEST_F(OnlineWikiTest, OnlineMergesBothProjectsAndSkipsMalformedServers) {
  fake->script("GET", "/api/meta/servers", json::array({
      servers(json::array({{{"id", "server_15_Lumora"}, {"players", 120}},
                           {{"id", "server_01_A"}, {"players", 1.5}},
                           {{"id", "server_02_B"}, {"players", -3}},
                           {{"id", "server_03_C"}, {"players", "7"}},
                           {{"id", 4}, {"players", 7}},
                           "junk",
                           {{"id", "server_05_E"}, {"players", 0}},
                           {{"id", "server_15_Lumora"}, {"players", 121}}})),
      json{{"status", 500}, {"json", {{"result", {{"servers", json::array({{{"id", "server_101_T"}, {"players", 9}}})}}}}}},
  }));
  const auto r = get("/ui/online");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"server_05_E":0,"server_101_T":9,"server_15_Lumora":121})");
  const auto seen = fake->requests("/api/meta/servers");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["target"], "/api/meta/servers?project=solvanne&region=ru&isTest=false");
  EXPECT_EQ(seen[1]["target"], "/api/meta/servers?project=tarbeliaonline&region=ru&isTest=false");
}

// A dropped connection and a page that is not JSON give an empty result, and that is kept for the
// minute like a full one. Each build costs two requests, hence 2 and then 4.
TEST_F(OnlineWikiTest, OnlineIsAssembledOncePerMinuteEvenWhenEmpty) {
  fake->script("GET", "/api/meta/servers", json::array({json{{"drop", true}}, json{{"body", "<html>"}},
                                                        servers(json::array({{{"id", "s"}, {"players", 1}}}))}));
  EXPECT_EQ(get("/ui/online").body, "{}");
  advance_clock(59s);
  EXPECT_EQ(get("/ui/online").body, "{}");
  EXPECT_EQ(fake->requests().size(), 2u);
  advance_clock(60s);
  EXPECT_EQ(get("/ui/online").body, R"({"s":1})");
  EXPECT_EQ(fake->requests().size(), 4u);
}

// The count of 4 is two requests for each of two builds. Asking again after a dropped connection
// would raise it. The old count is not shown in place of the failed one.
TEST_F(OnlineWikiTest, OnlineAsksEachProjectOnceAlsoWhenAKeptConnectionDies) {
  fake->script("GET", "/api/meta/servers", servers(json::array({{{"id", "s"}, {"players", 1}}})));
  EXPECT_EQ(get("/ui/online").body, R"({"s":1})");
  // The service reads the next calls and closes without an answer.
  fake->script("GET", "/api/meta/servers", json{{"drop", true}});
  advance_clock(60s);
  EXPECT_EQ(get("/ui/online").body, "{}");
  EXPECT_EQ(fake->requests("/api/meta/servers").size(), 4u);
}

// Both spellings become the same lower-case text with single spaces and no outer ones, so the
// second is answered from the cache. The space goes out as a plus sign. The entry lasts 600 s.
TEST_F(OnlineWikiTest, WikiQueriesAreNormalisedAndShareOneCacheEntry) {
  fake->script("GET", "/wiki/api/search", json{{"json", {{"data", {{"pages", json::array({"Такси"})}}}, {"other", 1}}}});
  const auto first = get("/ui/wiki/search?q=+%D0%9C%D0%B0%D1%88%D0%B8%D0%BD%D0%B0+++%D0%A2%D0%90%D0%9A%D0%A1%D0%98+");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, R"({"pages":["Такси"]})");
  EXPECT_EQ(get("/ui/wiki/search?q=%D0%BC%D0%B0%D1%88%D0%B8%D0%BD%D0%B0%20%D1%82%D0%B0%D0%BA%D1%81%D0%B8").body, first.body);
  const auto seen = fake->requests("/wiki/api/search");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["query"]["search"], "машина такси");
  EXPECT_EQ(seen[0]["target"], "/wiki/api/search?search=%D0%BC%D0%B0%D1%88%D0%B8%D0%BD%D0%B0+%D1%82%D0%B0%D0%BA%D1%81%D0%B8");
  EXPECT_EQ(seen[0]["headers"]["user-agent"], "Zumbrix5Helper (+https://zumbrix5.ru)");

  advance_clock(599s);
  get("/ui/wiki/search?q=машина такси");
  EXPECT_EQ(fake->requests("/wiki/api/search").size(), 1u);
  advance_clock(600s);
  get("/ui/wiki/search?q=%D0%BC%D0%B0%D1%88%D0%B8%D0%BD%D0%B0%20%D1%82%D0%B0%D0%BA%D1%81%D0%B8");
  EXPECT_EQ(fake->requests("/wiki/api/search").size(), 2u);
}

// Length is counted in characters after trimming: %D1%8F is two bytes but one letter, so it is too
// short, and +++ decodes to spaces alone.
TEST_F(OnlineWikiTest, ShortQueriesAnswerEmptyWithoutAsking) {
  for (const char* q : {"", "?q=", "?q=a", "?q=+++", "?q=%D1%8F", "?q=+%D1%8F+"}) {
    const auto r = get(std::string("/ui/wiki/search") + q);
    EXPECT_EQ(r.status, 200) << q;
    EXPECT_EQ(r.body, "{}") << q;
  }
  EXPECT_TRUE(fake->requests().empty());
}

// A data key holding null is a valid answer, but a missing one is a failure. Unlike the online
// counts, a status 500 fails here even with good data in the body.
TEST_F(OnlineWikiTest, WikiFailuresAreNoNetworkAndNullDataIsAnAnswer) {
  struct Case {
    json answer;
    int status;
    std::string body;
  } const cases[] = {
      {json{{"json", {{"data", nullptr}}}}, 200, "null"},
      {json{{"json", {{"items", 1}}}}, 503, R"({"detail":"нет сети"})"},
      {json{{"json", json::array({1})}}, 503, R"({"detail":"нет сети"})"},
      {json{{"status", 500}, {"json", {{"data", 1}}}}, 503, R"({"detail":"нет сети"})"},
      {json{{"status", 404}, {"body", "<html>"}}, 503, R"({"detail":"нет сети"})"},
      {json{{"body", "{\"data\":\"" + std::string(3000, 'd') + "\"}"}, {"cut_after", 40}}, 503, R"({"detail":"нет сети"})"},
      {json{{"drop", true}}, 503, R"({"detail":"нет сети"})"},
  };
  int n = 0;
  for (const auto& c : cases) {
    fake->script("GET", "/wiki/api/search", c.answer);
    const auto r = get("/ui/wiki/search?q=query" + std::to_string(n++));  // a new cache key each time
    EXPECT_EQ(r.status, c.status) << c.answer;
    EXPECT_EQ(r.body, c.body) << c.answer;
  }
  // The null answer was cached.
  fake->reset();
  // query0 was the first case, the one answered with null; after the reset only the cache can
  // supply it.
  EXPECT_EQ(get("/ui/wiki/search?q=query0").body, "null");
  EXPECT_TRUE(fake->requests().empty());
}

// No-break spaces separate words like ordinary ones. The limit counts characters, not bytes: 60 of
// these Cyrillic letters take 120 bytes, and a cut at 60 bytes would leave 30.
TEST(WikiQueryTest, NormalisationKeepsSixtyCharactersOfTheJoinedWords) {
  using server::normalize_wiki_query;
  EXPECT_EQ(normalize_wiki_query(" \tМашина\u00a0\u00a0ТАКСИ \n"), "машина такси");
  EXPECT_EQ(normalize_wiki_query(std::string(70, 'A')), std::string(60, 'a'));
  std::string cyrillic;
  for (int i = 0; i < 70; ++i) cyrillic += "Ж";
  std::string expected;
  for (int i = 0; i < 60; ++i) expected += "ж";
  EXPECT_EQ(normalize_wiki_query(cyrillic), expected);
}

}  // namespace
}  // namespace qz::testing
