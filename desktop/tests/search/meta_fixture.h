#pragma once
// A small search configuration for tests, written to a temporary folder and loaded.

#include <string>

#include "common/json_text.h"
#include "search/search_meta.h"

namespace qz::search::testing {

// A search.json with every key, small word lists and the weights of the worked example.
Json base_meta_json();

// Loads base_meta_json() patched with `patch` (merge patch) and the lemma table text; fails the
// test when the configuration is absent.
SearchMeta make_meta(const Json& patch = Json::object(), const std::string& lemmas = "");

}  // namespace qz::search::testing
