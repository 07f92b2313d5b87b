/*
 * Supplies the search configuration used by the tests: a base JSON document is patched, written to
 * a temporary folder beside a lemma table, and read back with read_search_meta_in, so tests get it
 * through the real loader.
 */
#include "meta_fixture.h"

#include <gtest/gtest.h>

#include "support/running_server.h"

namespace qz::search::testing {

Json base_meta_json() {
  return Json::parse(R"({
    "projects": {"server_1_A": "rules_a"},
    "stopwords": ["и", "в", "за"],
    "noise": ["подскажите", "пожалуйста"],
    "filler": ["какая", "статья"],
    "penalty_intent": ["наказание", "штраф"],
    "slang": {"ствол": ["оружие", "пистолет"], "пушка": ["оружие"]},
    "latin": {"dm": "дм", "uk": "ук"},
    "numwords": {"пять": 5, "восемь": 8, "двенадцать": 12, "двадцать": 20, "сто": 100},
    "dotwords": ["точка"],
    "categories": [{"triggers": ["машина", "скорость"], "laws": [["административный", 1.0]]}],
    "kind_patterns": [["уголовн", "УК"], ["административн", "АК"]],
    "abbr": {"ук": "УК", "коап": "АК"},
    "code_order": {"УК": 1, "АК": 2},
    "dossier_intent": "досье",
    "w": {"COVERAGE_ALPHA": 0.05, "CHAMPION_BONUS": 0.01, "ROUTE_ALPHA": 0.0, "PENALTY_BONUS": 0.003,
          "PENALTY_BONUS_INTENT": 0.003, "DEFINITION_MALUS": 0.0, "DEFINITION_MALUS_INTENT": 0.0,
          "VOTES_BONUS": 0.0, "VOTE_WINDOW": 10}
  })");
}

SearchMeta make_meta(const Json& patch, const std::string& lemmas) {
  qz::testing::TempDir dir;
  Json doc = base_meta_json();
  // A merge patch goes into objects but replaces arrays whole: patching one weight in "w" keeps
  // the others, while a patched "categories" drops the base list. A null member in the patch
  // removes the key.
  doc.merge_patch(patch);
  qz::testing::write_file(dir.path() / "search.json", doc.dump());
  qz::testing::write_file(dir.path() / "lemmas.tsv", lemmas);
  auto meta = read_search_meta_in(dir.path());
  // The outer check catches a failed read and the inner one an absent configuration.
  if (!meta || !*meta) {
    ADD_FAILURE() << "test configuration did not load";
    // There is no SearchMeta to return at this point, so the process stops instead of going on
    // with an empty one.
    std::abort();
  }
  return std::move(**meta);
}

}  // namespace qz::search::testing
