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

// Stores the value of `key` as fetched at `now`, replacing an earlier entry.
void store_value(SiteDataCache& cache, const std::string& key, Json value, std::chrono::steady_clock::time_point now);

// A fresh cached value of the site data file `key`, else the file fetched anew from the site
// (10 s, no retry) and cached; nothing when the site cannot give it.
std::optional<Json> fetch_site_json(AppState& state, const std::string& key, std::uint64_t max_age_seconds);

}  // namespace qz::server
