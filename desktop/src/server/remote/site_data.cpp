/*
 * Serves JSON files of the site through a cache bounded in both entries and bytes. fetch_site_json
 * asks cached_value first, and on a miss it downloads, parses and stores the answer. The cache
 * functions take the lock themselves, so it is not held during the download, and two callers that
 * miss the same key may both fetch it.
 */
#include "server/remote/site_data.h"

#include <algorithm>

#include "state/app_state.h"
#include "net/form_encoding.h"
#include "server/remote/answer_limits.h"

namespace qz::server {

bool is_fresh(std::chrono::steady_clock::time_point fetched, std::chrono::steady_clock::time_point now,
              std::uint64_t max_age_seconds) {
  // A negative difference turned unsigned would be huge and look stale, hence the 0. Fractions are
  // cut off: with a limit of 60, an age of 59.9 s counts as 59 and is fresh, while 60.0 s is not.
  const auto elapsed = now > fetched ? std::chrono::duration_cast<std::chrono::seconds>(now - fetched).count() : 0;
  return static_cast<std::uint64_t>(elapsed) < max_age_seconds;
}

std::optional<Json> cached_value(SiteDataCache& cache, const std::string& key, std::uint64_t max_age_seconds,
                                 std::chrono::steady_clock::time_point now) {
  std::lock_guard guard(cache.lock);
  const auto entry = cache.entries.find(key);
  if (entry == cache.entries.end() || !is_fresh(entry->second.fetched, now, max_age_seconds)) return std::nullopt;
  return entry->second.value;
}

void store_value(SiteDataCache& cache, const std::string& key, Json value, std::size_t bytes,
                 std::chrono::steady_clock::time_point now) {
  std::lock_guard guard(cache.lock);
  // The size is subtracted before the erase, which invalidates the iterator.
  const auto forget = [&cache](auto entry) {
    cache.bytes -= entry->second.bytes;
    cache.entries.erase(entry);
  };
  // The old entry goes first, so its bytes do not count against the new one and emplace finds the
  // key free. It goes even when the new value proves too large to keep.
  if (const auto old = cache.entries.find(key); old != cache.entries.end()) forget(old);
  if (bytes > kSiteCacheBytes) return;
  // Since `bytes` alone fits, emptying the map is enough to end the loop.
  while (!cache.entries.empty() &&
         (cache.entries.size() >= kSiteCacheEntries || cache.bytes + bytes > kSiteCacheBytes)) {
    forget(std::min_element(cache.entries.begin(), cache.entries.end(),
                            [](const auto& a, const auto& b) { return a.second.fetched < b.second.fetched; }));
  }
  cache.entries.emplace(key, SiteDataEntry{now, std::move(value), bytes});
  cache.bytes += bytes;
}

std::optional<Json> fetch_site_json(AppState& state, const std::string& key, std::uint64_t max_age_seconds,
                                    std::uint64_t answer_limit) {
  if (auto cached = cached_value(state.site_cache, key, max_age_seconds, state.clock.now())) return cached;
  net::OutgoingRequest request;
  request.url = state.site_base + "/app/data/" + net::url_path_escape(key);
  request.timeout = std::chrono::seconds(10);
  request.body_limit = answer_limit;
  const auto result = state.http->send(request);
  // A 4xx or 5xx answer is not cached, so the next call asks the site again.
  if (!result.complete() || (result.response->status >= 400 && result.response->status <= 599)) return std::nullopt;
  auto value = parse_json_text(result.response->body);
  if (!value) return std::nullopt;
  // The clock is read again because the request may have taken seconds: the age counts from the
  // answer. The size charged is that of the received text, not of the parsed value.
  store_value(state.site_cache, key, *value, result.response->body.size(), state.clock.now());
  return value;
}

}  // namespace qz::server
