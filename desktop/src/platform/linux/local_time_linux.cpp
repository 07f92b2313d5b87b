/*
 * Gives the present time in the local zone; localtime_r fills the caller's struct, so threads
 * share no buffer.
 */
#include "platform/local_time.h"

namespace qz::platform {

std::tm local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace qz::platform
