/*
 * Runs the engine cache against small engine folders that each test writes into its own temporary
 * law directory. A test adds folders, asks get_engine for keys through the shared registry, and
 * then reads the registry's map to see what a load kept or dropped. The cases cover simultaneous
 * first requests, eviction around a game server and its project's rules, failed loads, and a null
 * configuration. An engine that cannot be loaded comes back as a null pointer inside a successful
 * result, so the tests call value() first and then test the pointer.
 */
#include "search/engine_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <thread>

#include "engine_fixture.h"
#include "meta_fixture.h"
#include "search/engine.h"
#include "support/running_server.h"

namespace qz::search {
namespace {

using qz::testing::write_file;
using testing::chunk_json;

// The members depend on their order: registry takes law.path() while it is being constructed, so
// law has to be declared before it.
class Registry : public ::testing::Test {
 protected:
  // Writes an engine of one chunk. With vector_floats 3 the chunk file says dim 3 and the vector
  // file gets 3 * 4 = 12 zero bytes, one full row for the one chunk.
  void add_engine(const std::string& key, const std::string& text, std::size_t vector_floats = 0) {
    const auto dir = law.path() / "engines" / key;
    write_file(dir / "chunks.json", Json{{"dim", vector_floats}, {"chunks", {chunk_json(text, "1.1")}}}.dump());
    write_file(dir / "vectors.f32", std::string(vector_floats * 4, '\0'));
  }
  // Reads the registry's map directly, so it takes map_lock first. Sorting lets a test compare
  // with a fixed list whatever order the map has.
  std::vector<std::string> cached_keys() {
    std::lock_guard guard(registry.map_lock);
    std::vector<std::string> keys;
    for (const auto& [key, engine] : registry.engines) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  qz::testing::TempDir law;
  // One pair names the game server first and the other the rules engine first, so eviction has to
  // find the partner in both directions.
  SearchMeta meta = testing::make_meta({{"projects", {{"server_1_A", "rules_a"}, {"rules_b", "server_2_B"}}}});
  EngineRegistry registry{law.path(), std::make_shared<ModelSlot>()};
};

TEST_F(Registry, ConcurrentColdRequestsLoadOnce) {
  add_engine("server_1_A", "кража");
  // The barrier releases the eight threads together, so their requests meet an empty cache instead
  // of following a finished load.
  std::barrier start(8);
  std::vector<std::shared_ptr<const Engine>> got(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      got[i] = get_engine(registry, "server_1_A", &meta).value();
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_TRUE(got[0]);
  for (const auto& e : got) EXPECT_EQ(e, got[0]);  // one load: every caller has the same engine
  EXPECT_EQ(got[0]->chunks.at(0).text, "кража");
}

TEST_F(Registry, EvictionKeepsAliasAndRulesEngines) {
  for (const char* key : {"server_1_A", "server_2_B", "server_3_C", "rules_a", "rules_b", "rules_c"}) {
    add_engine(key, key);
  }
  auto a = get_engine(registry, "server_1_A", &meta).value();
  ASSERT_TRUE(a);
  ASSERT_TRUE(get_engine(registry, "rules_a", &meta).value());
  // Loading rules_a kept server_1_A, whose project's rules it is.
  EXPECT_EQ(cached_keys(), (std::vector<std::string>{"rules_a", "server_1_A"}));
  // server_1_A is no partner of server_2_B and goes; rules_a stays although its game server is
  // gone.
  ASSERT_TRUE(get_engine(registry, "server_2_B", &meta).value());
  EXPECT_EQ(cached_keys(), (std::vector<std::string>{"rules_a", "server_2_B"}));
  ASSERT_TRUE(get_engine(registry, "rules_b", &meta).value());  // keeps server_2_B, its alias
  EXPECT_EQ(cached_keys(), (std::vector<std::string>{"rules_a", "rules_b", "server_2_B"}));
  ASSERT_TRUE(get_engine(registry, "server_3_C", &meta).value());
  ASSERT_TRUE(get_engine(registry, "rules_c", &meta).value());  // server_3_C has no project: dropped
  EXPECT_EQ(cached_keys(), (std::vector<std::string>{"rules_a", "rules_b", "rules_c"}));
  ASSERT_TRUE(get_engine(registry, "server_1_A", &meta).value());
  EXPECT_EQ(cached_keys(), (std::vector<std::string>{"rules_a", "rules_b", "rules_c", "server_1_A"}));
  // The evicted engine stays usable by whoever still holds it.
  EXPECT_EQ(a->chunks.at(0).text, "server_1_A");
  // The new load is a different object. As a still holds the old one, its address cannot have been
  // reused.
  EXPECT_NE(get_engine(registry, "server_1_A", &meta).value(), a);
}

TEST_F(Registry, FailedLoadsLeaveTheCacheAndRetry) {
  add_engine("server_1_A", "кража");
  add_engine("server_2_B", "кража", 3);
  // Eight bytes are two floats, short of the three in a row: no whole row for one chunk, hence the
  // "0 1" below.
  write_file(law.path() / "engines" / "server_2_B" / "vectors.f32", std::string(8, '\0'));
  ASSERT_TRUE(get_engine(registry, "server_1_A", &meta).value());
  for (int i = 0; i < 2; ++i) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(get_engine(registry, "server_2_B", &meta).value());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "векторы не совпали с юнитами: 0 1\n");  // read again
  }
  // The failed load of server_2_B did not evict the game server that was already cached.
  EXPECT_EQ(cached_keys(), (std::vector<std::string>{"server_1_A"}));
  EXPECT_FALSE(get_engine(registry, "server_9_None", &meta).value());
  // Repaired files load on the next request.
  write_file(law.path() / "engines" / "server_2_B" / "vectors.f32", std::string(12, '\0'));
  EXPECT_TRUE(get_engine(registry, "server_2_B", &meta).value());
}

TEST_F(Registry, AbsentConfigurationLoadsNothing) {
  add_engine("server_1_A", "кража");
  EXPECT_FALSE(get_engine(registry, "server_1_A", nullptr).value());
  EXPECT_TRUE(cached_keys().empty());
}

}  // namespace
}  // namespace qz::search
