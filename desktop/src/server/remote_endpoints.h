#pragma once
// Addresses of the game projects' services and the clock of the caches of outside data.
// The program links one of two definitions: remote_endpoints_builtin.cpp (the addresses fixed by
// the build settings QZ_SERVERS_API_BASE and QZ_WIKI_BASE, the plain monotonic clock) or, only in
// the test build of the program, remote_endpoints_test_build.cpp, which lets tests move both.

#include <chrono>
#include <string>

namespace qz::server {

// Base URL of the game projects' servers API, without a trailing slash.
const std::string& servers_api_base();

// Base URL of the first project's game wiki, without a trailing slash.
const std::string& wiki_base();

// Now, on the monotonic clock that the caches of outside data and pending sign-in codes use.
std::chrono::steady_clock::time_point cache_clock_now();

}  // namespace qz::server
