// The warm-up route over the generated sample law data: what it loads is what the first search
// then uses, so that search loads nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "state/app_state.h"
#include "search/engine_registry.h"
#include "server/http/http_types.h"
#include "server/routes/search_routes.h"
#include "support/eventually.h"
#include "support/running_server.h"

namespace qz {
namespace {

using EngineSnapshot = std::map<std::string, std::shared_ptr<const search::Engine>>;

EngineSnapshot cached_engines(search::EngineRegistry& registry) {
  std::lock_guard guard(registry.map_lock);
  return EngineSnapshot(registry.engines.begin(), registry.engines.end());
}

std::shared_ptr<search::EmbeddingModel> loaded_model(search::ModelSlot& slot) {
  std::lock_guard guard(slot.lock);
  return slot.loaded ? slot.loaded->model : nullptr;
}

server::HttpRequest get(std::string target) {
  server::HttpRequest request;
  request.method = "GET";
  request.target = std::move(target);
  return request;
}

TEST(WarmUpRoute, TheFirstSearchAfterItLoadsNothing) {
  const char* sample = std::getenv("QZ_SEARCH_SAMPLE");
  ASSERT_NE(sample, nullptr);
  testing::TempDir app;
  const auto state = build_app_state(sample, app.path(), 0);
  server::SearchRoutes routes;

  const auto warm = routes.warm(*state, get("/ui/warm?server=server_15_Lumora"));
  ASSERT_TRUE(warm);
  EXPECT_EQ(warm->body, R"({"ok":true})");
  // The model is the warm-up's last load.
  ASSERT_TRUE(testing::eventually([&] { return loaded_model(*state->engines.model_slot) != nullptr; }));
  const EngineSnapshot warmed = cached_engines(state->engines);
  const auto model = loaded_model(*state->engines.model_slot);
  EXPECT_TRUE(warmed.contains("server_15_Lumora"));
  EXPECT_TRUE(warmed.contains("rules_solvanne"));

  const auto found = routes.search(*state, get("/ui/search?server=server_15_Lumora&q=%D0%BA%D1%80%D0%B0%D0%B6%D0%B0"));
  ASSERT_TRUE(found);
  EXPECT_NE(found->body, "[]");
  // The same engines and the same model: nothing was loaded again.
  EXPECT_EQ(cached_engines(state->engines), warmed);
  EXPECT_EQ(loaded_model(*state->engines.model_slot), model);
}

}  // namespace
}  // namespace qz
