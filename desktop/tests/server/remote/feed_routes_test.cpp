// Changes feed, single change and wiki index through the real program and the fake site.
#include <fstream>

#include "remote_fixture.h"
#include "server/remote/feed_routes.h"

namespace qz::testing {
namespace {

using namespace std::chrono_literals;

// Scripts the fake site's answers, calls the changes and wiki index routes, and compares both what
// the page gets and what the program asked the site for. SetUp starts the program, so a test can
// call get at once; a test that needs an empty cache or another site address calls start again.
// advance_clock passes the cache limits without waiting. The last test calls server_number
// directly, without the program.
class FeedRoutesTest : public RemoteRouteTest {
 protected:
  void SetUp() override {
    RemoteRouteTest::SetUp();
    start();
  }
};

// The parsed number goes into the feed's address, not the text: 015 and %2B15, which decodes to
// +15, both ask for feed_15. A missing server means 15, but an empty one is refused. 4294967295 is
// the largest 32-bit value and passes, while one more gives 404. server_1x_X fails because the
// digits must run up to the next underscore.
TEST_F(FeedRoutesTest, ChangesAsksForTheFeedOfTheServerNumber) {
  fake->script("GET", "/site/app/data/*", json{{"json", json::array({"c1"})}});
  struct Case {
    std::string query;
    std::string fetched;  // empty: 404 without a fetch
  } const cases[] = {
      {"", "/site/app/data/feed_15.json"},
      {"?server=server_15_Lumora", "/site/app/data/feed_15.json"},
      {"?server=server_015_X", "/site/app/data/feed_15.json"},
      {"?server=server_%2B15_X", "/site/app/data/feed_15.json"},
      {"?server=server_99_X", "/site/app/data/feed_99.json"},
      {"?server=server_4294967295", "/site/app/data/feed_4294967295.json"},
      {"?server=server_4294967296", ""},
      {"?server=server_", ""},
      {"?server=server__X", ""},
      {"?server=server_abc_X", ""},
      {"?server=server_1x_X", ""},
      {"?server=", ""},
      {"?server=Server_15_Lumora", ""},
  };
  for (const auto& c : cases) {
    fake->reset();
    fake->script("GET", "/site/app/data/*", json{{"json", json::array({"c1"})}});
    start();  // a fresh cache for each case
    const auto r = get("/ui/changes" + c.query);
    const auto seen = fake->requests();
    if (c.fetched.empty()) {
      EXPECT_EQ(r.status, 404) << c.query;
      EXPECT_EQ(r.body, R"({"detail":"Not Found"})") << c.query;
      EXPECT_TRUE(seen.empty()) << c.query;
    } else {
      EXPECT_EQ(r.status, 200) << c.query;
      EXPECT_EQ(r.body, R"({"items":["c1"]})") << c.query;
      ASSERT_EQ(seen.size(), 1u) << c.query;
      EXPECT_EQ(seen[0]["path"], c.fetched);
    }
  }
}

// The scripted answers are used in order: v 1, v 2, then a 404. After the 59 s step v 1 still
// comes from the cache, and after the 60 s step v 2 is fetched. The 404 then gives 503 although v
// 2 was served before: unlike the wiki index, the feed has no fallback.
TEST_F(FeedRoutesTest, FeedIsKeptSixtySecondsAndAFailedRefreshIsNotCoveredByTheOldValue) {
  fake->script("GET", "/site/app/data/feed_15.json", json::array({json{{"json", {{"v", 1}}}}, json{{"json", {{"v", 2}}}},
                                                                  json{{"status", 404}, {"json", {{"detail", "gone"}}}}}));
  EXPECT_EQ(get("/ui/changes").body, R"({"items":{"v":1}})");
  advance_clock(59s);
  EXPECT_EQ(get("/ui/changes").body, R"({"items":{"v":1}})");
  EXPECT_EQ(fake->requests().size(), 1u);
  advance_clock(60s);
  EXPECT_EQ(get("/ui/changes").body, R"({"items":{"v":2}})");
  EXPECT_EQ(fake->requests().size(), 2u);
  advance_clock(121s);
  const auto r = get("/ui/changes");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body, R"({"detail":"нет сети"})");
}

TEST_F(FeedRoutesTest, EverySiteFailureIsNoNetwork) {
  const std::string big(3000, 'x');
  struct Case {
    std::string name;
    json answer;
  } const cases[] = {
      {"server error with a page", json{{"status", 500}, {"headers", {{"content-type", "text/html"}}}, {"body", "<html>oops</html>"}}},
      {"rate limited", json{{"status", 429}, {"json", {{"detail", "slow down"}}}}},
      {"not JSON", json{{"body", "feed"}}},
      {"cut off", json{{"body", "[\"" + big + "\"]"}, {"cut_after", 100}}},
      {"connection dropped", json{{"drop", true}}},
  };
  // The cases share one program and one feed address, with no clock step between them. A failure
  // kept in the cache would answer the next case, and that case's script would go untested.
  for (const auto& c : cases) {
    fake->reset();
    fake->script("GET", "/site/app/data/feed_15.json", c.answer);
    const auto r = get("/ui/changes");
    EXPECT_EQ(r.status, 503) << c.name;
    EXPECT_EQ(r.body, R"({"detail":"нет сети"})") << c.name;
    EXPECT_EQ(r.header("content-type"), "application/json");
  }
  start({{"QZ_SITE", "http://127.0.0.1:" + std::to_string(closed_port())}});
  EXPECT_EQ(get("/ui/changes").body, R"({"detail":"нет сети"})");
}

// The name is checked after decoding and encoded again for the site's path, as the Cyrillic case
// shows. 80 letters pass and 81 do not. a+b decodes to a space, %2F to a slash and %FF to a byte
// that is not UTF-8; all three are refused before a fetch.
TEST_F(FeedRoutesTest, ChangeNamesAreCheckedAndFetchedByName) {
  fake->script("GET", "/site/app/data/*", json{{"json", {{"title", "Поправка"}, {"a", nullptr}}}});
  const std::string long_name(81, 'a');
  struct Case {
    std::string query;
    std::string fetched;  // empty: 400 "name"
  } const cases[] = {
      {"?name=2026-03-01_uk.v2", "/site/app/data/n/2026-03-01_uk.v2.json"},
      {"?name=%D0%BF%D0%BE%D0%BF%D1%80%D0%B0%D0%B2%D0%BA%D0%B0_1", "/site/app/data/n/%D0%BF%D0%BE%D0%BF%D1%80%D0%B0%D0%B2%D0%BA%D0%B0_1.json"},
      {"?name=" + std::string(80, 'a'), "/site/app/data/n/" + std::string(80, 'a') + ".json"},
      {"?name=" + long_name, ""},
      {"", ""},
      {"?name=", ""},
      {"?name=a%2Fb", ""},
      {"?name=a+b", ""},
      {"?name=..%2Fsecret", ""},
      {"?name=a%FF", ""},
  };
  for (const auto& c : cases) {
    fake->reset();
    fake->script("GET", "/site/app/data/*", json{{"json", {{"title", "Поправка"}, {"a", nullptr}}}});
    const auto r = get("/ui/changes/item" + c.query);
    if (c.fetched.empty()) {
      EXPECT_EQ(r.status, 400) << c.query;
      EXPECT_EQ(r.body, R"({"detail":"name"})") << c.query;
      EXPECT_TRUE(fake->requests().empty()) << c.query;
    } else {
      EXPECT_EQ(r.status, 200) << c.query;
      EXPECT_EQ(r.body, R"({"a":null,"title":"Поправка"})") << c.query;
      const auto seen = fake->requests();
      ASSERT_EQ(seen.size(), 1u) << c.query;
      EXPECT_EQ(seen[0]["path"], c.fetched);
    }
  }
}

// The steps build on one another: a failure with no copy on disk, a success that writes the copy,
// a restart without a site that is answered from it, and last a damaged copy.
TEST_F(FeedRoutesTest, WikiIndexIsMirroredAndServedOfflineAfterARestart) {
  const json index = {{"pages", json::array({{{"t", "Машины"}, {"id", 2}}})}, {"b", true}};
  fake->script("GET", "/site/app/data/wiki/solvanne/index.json", json{{"json", index}});
  // No earlier success: nothing to fall back on.
  const auto before = get("/ui/wiki/index?project=tarbelia");
  EXPECT_EQ(before.status, 503);
  EXPECT_EQ(before.body, R"({"detail":"нет сети"})");

  const auto r = get("/ui/wiki/index");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(json::parse(r.body), index);
  const auto mirror = app_data() / "wiki_solvanne.json";
  EXPECT_EQ(read_text(mirror), index.dump());
  // No temporary file stays behind.
  for (const auto& entry : std::filesystem::directory_iterator(app_data())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }

  // The restart drops what was kept in memory, so the next answer can come only from the mirror
  // file.
  start({{"QZ_SITE", "http://127.0.0.1:" + std::to_string(closed_port())}});
  const auto offline = get("/ui/wiki/index?project=solvanne");
  EXPECT_EQ(offline.status, 200);
  EXPECT_EQ(json::parse(offline.body), index);

  // A broken mirror is no fallback.
  write_file(mirror, "{broken");
  // The same program answered from the mirror just before. A 503 here means that it read the file
  // again and had not kept the fallback answer in memory.
  const auto broken = get("/ui/wiki/index");
  EXPECT_EQ(broken.status, 503) << broken.body;
}

// Six hours are 21600 s. The refresh must replace the mirror as well, or a later offline start
// would bring back v 1.
TEST_F(FeedRoutesTest, WikiIndexIsKeptSixHoursAndProjectNamesAreChecked) {
  fake->script("GET", "/site/app/data/wiki/solvanne/index.json", json::array({json{{"json", {{"v", 1}}}}, json{{"json", {{"v", 2}}}}}));
  EXPECT_EQ(get("/ui/wiki/index").body, R"({"v":1})");
  advance_clock(21599s);
  EXPECT_EQ(get("/ui/wiki/index").body, R"({"v":1})");
  advance_clock(21600s);
  EXPECT_EQ(get("/ui/wiki/index").body, R"({"v":2})");
  EXPECT_EQ(read_text(app_data() / "wiki_solvanne.json"), R"({"v":2})");

  // The project becomes part of the site's path and of the mirror's file name, so a bad one has to
  // stop before either. An empty value is refused, although a missing one means solvanne.
  for (const char* query : {"?project=", "?project=Solvanne", "?project=solvanne2", "?project=abcdefghijklmnopqrstu",
                            "?project=..", "?project=%D1%8F"}) {
    const auto r = get(std::string("/ui/wiki/index") + query);
    EXPECT_EQ(r.status, 400) << query;
    EXPECT_EQ(r.body, R"({"detail":"project"})") << query;
  }
  EXPECT_EQ(fake->requests().size(), 2u);
}

// One plus sign is allowed, but no minus and no space. Zero is a valid number, so failure needs
// nullopt to be told apart from it. The long run of nines gives nullopt instead of wrapping round.
TEST(ServerNumberTest, ReadsTheNumberBetweenThePrefixAndTheName) {
  using server::server_number;
  EXPECT_EQ(server_number("server_15_Lumora"), 15u);
  EXPECT_EQ(server_number("server_+0"), 0u);
  EXPECT_EQ(server_number("server_15_"), 15u);
  EXPECT_EQ(server_number("server_++15"), std::nullopt);
  EXPECT_EQ(server_number("server_-1"), std::nullopt);
  EXPECT_EQ(server_number("server_ 1"), std::nullopt);
  EXPECT_EQ(server_number("server_99999999999999999999"), std::nullopt);
}

}  // namespace
}  // namespace qz::testing
