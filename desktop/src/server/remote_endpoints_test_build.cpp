// Linked only into the test build of the program. QZ_TEST_SERVERS_API and QZ_TEST_WIKI_BASE
// replace the built-in addresses; QZ_TEST_CLOCK_FILE names a file holding a whole number of
// seconds that is added to the monotonic clock (read at every use, so a test can move time on).
#include <cstdlib>
#include <fstream>

#include "server/remote_endpoints.h"

namespace qz::server {
namespace {

std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

}  // namespace

const std::string& servers_api_base() {
  static const std::string base = env_or("QZ_TEST_SERVERS_API", QZ_SERVERS_API_BASE_VALUE);
  return base;
}

const std::string& wiki_base() {
  static const std::string base = env_or("QZ_TEST_WIKI_BASE", QZ_WIKI_BASE_VALUE);
  return base;
}

std::chrono::steady_clock::time_point cache_clock_now() {
  long long offset = 0;
  if (const char* file = std::getenv("QZ_TEST_CLOCK_FILE")) {
    std::ifstream in(file);
    if (!(in >> offset)) offset = 0;
  }
  return std::chrono::steady_clock::now() + std::chrono::seconds(offset);
}

}  // namespace qz::server
