// A data directory without search.json: searches answer nothing and no engine is loaded.
#include <gtest/gtest.h>

#include "search/engine_registry.h"
#include "search/search_meta.h"
#include "search/search_tasks.h"
#include "search/words.h"
#include "support/running_server.h"

namespace qz::search {
namespace {

TEST(AbsentConfiguration, EverySearchIsEmpty) {
  qz::testing::TempDir law;
  qz::testing::write_file(law.path() / "lemmas.tsv", "кражи\tкража\n");
  qz::testing::write_file(law.path() / "engines" / "server_15_Lumora" / "chunks.json", R"({"dim":0,"chunks":[]})");
  qz::testing::write_file(law.path() / "engines" / "server_15_Lumora" / "vectors.f32", "");
  EngineRegistry engines(law.path(), std::make_shared<ModelSlot>());
  const SearchMeta* meta = engines.search_config->meta();
  // With no search.json there is no SearchMeta, so the tasks below are handed a null meta, and the
  // two searches must still give a value that is empty rather than an error.
  ASSERT_EQ(meta, nullptr);
  EXPECT_TRUE(law_search_task(engines, meta, "server_15_Lumora", "кража", 6, nullptr).value().empty());
  EXPECT_TRUE(rules_search_task(engines, meta, "кража", std::nullopt, nullptr).value().empty());
  ::testing::internal::CaptureStderr();
  // The captured output is thrown away; what counts is that the engine map stays empty although
  // the engine's folder is on disk.
  search_engine_load_task(engines, meta, "server_15_Lumora", nullptr);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(engines.engines.empty());
  // lemmas.tsv maps this word to кража, but without a meta the word comes back as itself.
  EXPECT_EQ(lemma_of(meta, "КРАЖИ"), "кражи");  // compared by lower case alone
}

}  // namespace
}  // namespace qz::search
