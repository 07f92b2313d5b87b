// A data directory without search.json: searches answer nothing and no engine is loaded.
#include <gtest/gtest.h>

#include "main/app_state.h"
#include "search/search_tasks.h"
#include "search/words.h"
#include "support/running_server.h"

namespace qz::search {
namespace {

TEST(AbsentConfiguration, EverySearchIsEmpty) {
  qz::testing::TempDir law, app;
  qz::testing::write_file(law.path() / "lemmas.tsv", "кражи\tкража\n");
  qz::testing::write_file(law.path() / "engines" / "server_15_Lumora" / "chunks.json", R"({"dim":0,"chunks":[]})");
  qz::testing::write_file(law.path() / "engines" / "server_15_Lumora" / "vectors.f32", "");
  auto state = build_app_state(law.path(), app.path(), 0);
  EXPECT_TRUE(law_search_task(*state, "server_15_Lumora", "кража", 6).empty());
  EXPECT_TRUE(rules_search_task(*state, "кража", std::nullopt).empty());
  ::testing::internal::CaptureStderr();
  search_engine_load_task(*state, "server_15_Lumora");
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(state->engines.engines.empty());
  EXPECT_EQ(lemma_of("КРАЖИ"), "кражи");  // compared by lower case alone
}

}  // namespace
}  // namespace qz::search
