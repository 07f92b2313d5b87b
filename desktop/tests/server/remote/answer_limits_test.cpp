// How much of the outside services' answers the program takes, and how much it keeps.
#include "state/app_state.h"
#include "outside_routes.h"
#include "remote_fixture.h"
#include "server/remote/answer_limits.h"
#include "server/remote/site_data.h"
#include "support/resident_memory.h"

namespace qz::testing {
namespace {

using namespace std::chrono_literals;

class AnswerLimitsTest : public RemoteRouteTest {
 protected:
  void SetUp() override {
    RemoteRouteTest::SetUp();
    start();
  }
};

TEST_F(AnswerLimitsTest, EveryOutsideRouteFailsOnA200MegabyteAnswerWithoutHoldingIt) {
  write_file(app_data() / "session.json", R"({"name":"n","token":"tok"})");
  const auto routes = outside_routes();
  for (const bool announced : {false, true}) {
    fake->reset();
    json answer = {{"body", std::string(1 << 16, '{')}, {"repeat", 3200}, {"no_length", !announced}};  // 200 MiB
    fake->script("*", "/*", answer);
    const ResidentMemory memory(server->pid());
    [[maybe_unused]] const std::uint64_t before = memory.now_bytes();
    memory.reset_peak();
    advance_clock(announced ? 100000s : 0s);  // nothing cached from the first round
    for (const auto& r : routes) EXPECT_TRUE(answers_as_unreachable(r, call_route(server->port(), r))) << announced;
#if !defined(__SANITIZE_ADDRESS__)  // the address sanitizer keeps freed blocks resident for a while
    // The largest answer taken (the wiki index, to its limit) is held once, not beside the
    // copies a growing body leaves.
    EXPECT_LT(memory.peak_bytes(), before + 2 * server::kWikiIndexLimit) << announced;
#endif
    EXPECT_GE(fake->requests().size(), routes.size()) << "every route asked";
  }
  EXPECT_FALSE(std::filesystem::exists(app_data() / "wiki_solvanne.json"));
}

TEST(SiteDataCache, KeepsTheNewestAnswersWithinItsBounds) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  const auto keys = [](SiteDataCache& cache) {
    std::vector<std::string> out;
    for (const auto& [key, entry] : cache.entries) out.push_back(key);
    std::sort(out.begin(), out.end());
    return out;
  };
  {
    SiteDataCache cache;
    for (std::size_t i = 0; i < server::kSiteCacheEntries + 2; ++i) {
      server::store_value(cache, "k" + std::to_string(1000 + i), json(i), 10, t0 + std::chrono::seconds(i));
    }
    ASSERT_EQ(cache.entries.size(), server::kSiteCacheEntries);
    EXPECT_FALSE(cache.entries.contains("k1000"));
    EXPECT_FALSE(cache.entries.contains("k1001"));
    EXPECT_TRUE(cache.entries.contains("k1002"));
    EXPECT_EQ(cache.bytes, 10 * server::kSiteCacheEntries);
  }
  {
    SiteDataCache cache;
    const std::size_t third = server::kSiteCacheBytes / 3;
    server::store_value(cache, "a", json("a"), third, t0);
    server::store_value(cache, "b", json("b"), third, t0 + 1s);
    server::store_value(cache, "a", json("a2"), third, t0 + 2s);  // stored again: now the newest
    server::store_value(cache, "c", json("c"), third, t0 + 3s);
    EXPECT_EQ(keys(cache), (std::vector<std::string>{"a", "b", "c"}));
    server::store_value(cache, "d", json("d"), third, t0 + 4s);  // b is the oldest
    EXPECT_EQ(keys(cache), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(*server::cached_value(cache, "a", 60, t0 + 5s), json("a2"));
    server::store_value(cache, "huge", json("h"), server::kSiteCacheBytes + 1, t0 + 6s);
    EXPECT_FALSE(cache.entries.contains("huge"));
    EXPECT_EQ(cache.bytes, 3 * third);
  }
}

}  // namespace
}  // namespace qz::testing
