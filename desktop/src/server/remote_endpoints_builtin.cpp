/*
 * Gives the service addresses set at build time, each string built once on first use, and the
 * unshifted monotonic clock.
 */
#include "server/remote_endpoints.h"

namespace qz::server {

const std::string& servers_api_base() {
  static const std::string base = QZ_SERVERS_API_BASE_VALUE;
  return base;
}

const std::string& wiki_base() {
  static const std::string base = QZ_WIKI_BASE_VALUE;
  return base;
}

std::chrono::steady_clock::time_point cache_clock_now() { return std::chrono::steady_clock::now(); }

}  // namespace qz::server
