#pragma once
// The monotonic clock of the timed records: the caches of outside data and the pending sign-in
// codes. The shipped program reads the steady clock as it is; only the test program moves it.

#include <chrono>
#include <functional>

namespace qz {

class Clock {
 public:
  Clock() = default;
  // `offset` is asked at every reading and added to it; it must be callable from any thread.
  explicit Clock(std::function<std::chrono::seconds()> offset);

  // Now, plus the offset when there is one. Any thread.
  std::chrono::steady_clock::time_point now() const;

 private:
  std::function<std::chrono::seconds()> offset_;
};

}  // namespace qz
