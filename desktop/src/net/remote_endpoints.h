#pragma once
// Addresses of the game projects' services and the outgoing client's default time-out. The
// shipped program uses the built-in ones (fixed when the program is built: the build settings
// QZ_SERVERS_API_BASE and QZ_WIKI_BASE) and has no way to change them; only the test program
// builds its state with others.

#include <chrono>
#include <string>

namespace qz::net {

struct RemoteEndpoints {
  std::string servers_api_base;  // the game projects' servers API, without a trailing slash
  std::string wiki_base;         // the first project's game wiki, without a trailing slash
  // The outgoing client's limit for a request that sets none of its own.
  std::chrono::milliseconds default_http_timeout{std::chrono::seconds(180)};
};

// The built-in addresses, and 180 s.
RemoteEndpoints built_in_endpoints();

}  // namespace qz::net
