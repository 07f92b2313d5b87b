#include "net/remote_endpoints.h"

#include <atomic>
#include <mutex>

namespace qz::net {
namespace {

std::once_flag overrides_once;
EndpointOverrides overrides_value;
std::atomic<bool> overrides_set{false};

// The overrides once set; empty before that.
const EndpointOverrides& overrides() {
  static const EndpointOverrides none;
  return overrides_set.load(std::memory_order_acquire) ? overrides_value : none;
}

}  // namespace

const std::string& servers_api_base() {
  static const std::string built_in = QZ_SERVERS_API_BASE_VALUE;
  const auto& value = overrides().servers_api_base;
  return value ? *value : built_in;
}

const std::string& wiki_base() {
  static const std::string built_in = QZ_WIKI_BASE_VALUE;
  const auto& value = overrides().wiki_base;
  return value ? *value : built_in;
}

std::chrono::milliseconds default_http_timeout() {
  return overrides().default_http_timeout.value_or(std::chrono::seconds(180));
}

void override_endpoints(EndpointOverrides value) {
  std::call_once(overrides_once, [&] {
    overrides_value = std::move(value);
    overrides_set.store(true, std::memory_order_release);
  });
}

}  // namespace qz::net
