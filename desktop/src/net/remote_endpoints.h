#pragma once
// Addresses of the game projects' services (fixed when the program is built: the build settings
// QZ_SERVERS_API_BASE and QZ_WIKI_BASE) and the outgoing client's default time-out. Only the test
// build of the program replaces them, once, before start-up; the shipped program has no way to.

#include <chrono>
#include <optional>
#include <string>

namespace qz::net {

// Base URL of the game projects' servers API, without a trailing slash.
const std::string& servers_api_base();

// Base URL of the first project's game wiki, without a trailing slash.
const std::string& wiki_base();

// The outgoing client's limit for a request that sets none of its own: 180 s.
std::chrono::milliseconds default_http_timeout();

struct EndpointOverrides {
  std::optional<std::string> servers_api_base;
  std::optional<std::string> wiki_base;
  std::optional<std::chrono::milliseconds> default_http_timeout;
};

// For the test program's main, before anything else runs. Only the first call of the process
// counts. Any thread.
void override_endpoints(EndpointOverrides overrides);

}  // namespace qz::net
