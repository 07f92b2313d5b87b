#pragma once
// How much of the outside services' answers the program takes. An answer past its call's limit
// fails the way the call fails when the service cannot be reached.

#include <cstddef>
#include <cstdint>

namespace qz::server {

// A JSON answer: the web service's answers and sign-in, the site's feeds and changes, the servers
// API, the wiki search.
inline constexpr std::uint64_t kJsonAnswerLimit = std::uint64_t{4} << 20;
// A project's whole wiki index.
inline constexpr std::uint64_t kWikiIndexLimit = std::uint64_t{16} << 20;
// An answer nobody reads (to feedback).
inline constexpr std::uint64_t kUnreadAnswerLimit = std::uint64_t{64} << 10;

// The site-data cache keeps at most this many answers, of at most this many bytes together (as
// they arrived); the ones fetched longest ago make room.
inline constexpr std::size_t kSiteCacheEntries = 256;
inline constexpr std::size_t kSiteCacheBytes = std::size_t{32} << 20;

}  // namespace qz::server
