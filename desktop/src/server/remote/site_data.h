#pragma once
// The site-data cache: prepared JSON files of the product site, and other outside data that is
// kept for a while, by key, each with the instant it was fetched.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/json_text.h"

namespace qz {
struct AppState;
struct SiteDataCache;
}

namespace qz::server {

// Fresh while fewer whole seconds than `max_age_seconds` have passed since `fetched`; an instant
// in the future counts as no time passed.
bool is_fresh(std::chrono::steady_clock::time_point fetched, std::chrono::steady_clock::time_point now,
              std::uint64_t max_age_seconds);

// The cached value of `key` when it is fresh at `now`.
std::optional<Json> cached_value(SiteDataCache& cache, const std::string& key, std::uint64_t max_age_seconds,
                                 std::chrono::steady_clock::time_point now);

// Stores the value of `key` as fetched at `now` from an answer of `bytes`, replacing an earlier
// entry; the entries fetched longest ago go while the cache would pass its bounds
// (server/remote/answer_limits.h). An answer larger than the whole cache is not kept.
void store_value(SiteDataCache& cache, const std::string& key, Json value, std::size_t bytes,
                 std::chrono::steady_clock::time_point now);

// A fresh cached value of the site data file `key`, else the file fetched anew from the site
// (10 s, no retry, an answer of at most `answer_limit` bytes) and cached; nothing when the site
// cannot give it.
std::optional<Json> fetch_site_json(AppState& state, const std::string& key, std::uint64_t max_age_seconds,
                                    std::uint64_t answer_limit);

}  // namespace qz::server
