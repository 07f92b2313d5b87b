#pragma once
// Putting the chunks of an article number named in the question in front of the ranking.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/engine.h"
#include "search/search_meta.h"

namespace qz::search {

// The article number said in words in the lower-cased question, such as "12.8"; none when no
// run of at least two numbers below 1000 is found.
std::optional<std::string> spoken_article_number(const SearchMeta& meta, std::string_view lower_text);

// The chunk's `kind` in code_order; 9 when it has none or the code is not listed.
std::int64_t code_order_rank(const SearchMeta& meta, const Engine& engine, std::uint64_t chunk);

// The final list: the named article's chunks (or its dossier chunk) first, then the rest of
// the ranked list without chunks sharing their chunk_id, at most k.
std::vector<std::uint64_t> pin_article(const SearchMeta& meta, const Engine& engine, std::string_view text,
                                       std::vector<std::uint64_t> ranked, std::uint64_t k);

}  // namespace qz::search
