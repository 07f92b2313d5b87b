#pragma once
// The monotonic clock of the process's timed records: the caches of outside data and the pending
// sign-in codes. Only the test build of the program moves it, once, before start-up.

#include <chrono>
#include <functional>

namespace qz {

// Now, plus the test program's offset when it set one. Any thread.
std::chrono::steady_clock::time_point clock_now();

// For the test program's main: `offset` is asked at every reading and added to it. Only the first
// call of the process counts. Any thread.
void set_clock_offset(std::function<std::chrono::seconds()> offset);

}  // namespace qz
