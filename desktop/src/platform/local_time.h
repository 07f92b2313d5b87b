#pragma once
// The wall clock in the user's time zone, one backend per platform.

#include <ctime>

namespace qz::platform {

// Now, broken down in the system's local time zone. Any thread.
std::tm local_time_now();

}  // namespace qz::platform
