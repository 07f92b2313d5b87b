/*
 * Writes small JSON files into a temporary folder and checks the map that load_dossier makes of
 * them, from article key to record.
 */
#include "search/dossier.h"

#include <gtest/gtest.h>

#include "support/running_server.h"

namespace qz::search {
namespace {

using qz::testing::TempDir;
using qz::testing::write_file;

TEST(LoadDossier, AnythingButAnObjectGivesAnEmptyMap) {
  TempDir dir;
  // The cut-off object and the one behind a byte order mark count as unreadable; like a missing
  // file, they give an empty map and not an error.
  for (const char* text : {"[]", "null", "{}", "\"x\"", "12", "{\"a\":", "\xEF\xBB\xBF{\"a\":1}"}) {
    write_file(dir.path() / "dossier.json", text);
    EXPECT_TRUE(load_dossier(dir.path(), "dossier.json")->empty()) << text;
  }
  EXPECT_TRUE(load_dossier(dir.path(), "missing.json")->empty());
}

TEST(LoadDossier, KeepsRecordsAsWrittenAndLaterMembersWin) {
  TempDir dir;
  write_file(dir.path() / "penalty.json",
             R"({"17.6": {"stars": 2, "term": "1 год"}, "Ст 1": null, "n": 5, "n": 7, "arr": [1, "a"]})");
  const auto map = load_dossier(dir.path(), "penalty.json").value();
  // Five members are written, but n stands twice, so four keys remain.
  ASSERT_EQ(map.size(), 4u);
  EXPECT_EQ(map.at("17.6"), Json::parse(R"({"stars": 2, "term": "1 год"})"));
  EXPECT_TRUE(map.at("Ст 1").is_null());
  EXPECT_EQ(map.at("n"), 7);
  EXPECT_EQ(map.at("arr"), Json::parse(R"([1, "a"])"));
  EXPECT_FALSE(map.contains("ст 1"));
}

}  // namespace
}  // namespace qz::search
