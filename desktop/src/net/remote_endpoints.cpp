#include "net/remote_endpoints.h"

namespace qz::net {
namespace {

EndpointOverrides& overrides() {
  static EndpointOverrides value;
  return value;
}

}  // namespace

const std::string& servers_api_base() {
  static const std::string built_in = QZ_SERVERS_API_BASE_VALUE;
  return overrides().servers_api_base ? *overrides().servers_api_base : built_in;
}

const std::string& wiki_base() {
  static const std::string built_in = QZ_WIKI_BASE_VALUE;
  return overrides().wiki_base ? *overrides().wiki_base : built_in;
}

std::chrono::milliseconds default_http_timeout() {
  return overrides().default_http_timeout.value_or(std::chrono::seconds(180));
}

std::chrono::steady_clock::time_point cache_clock_now() {
  const auto now = std::chrono::steady_clock::now();
  return overrides().clock_offset ? now + overrides().clock_offset() : now;
}

void override_endpoints(EndpointOverrides value) { overrides() = std::move(value); }

}  // namespace qz::net
