#pragma once
// Work split into parts that the calling thread and a few jobs of a thread pool share.

#include <cstddef>
#include <functional>

namespace qz {

// Runs jobs on other threads, such as the blocking pool's.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // Starts the job on another thread, possibly only later; what it throws is dropped.
  virtual void spawn(std::function<void()> job) = 0;
};

// Runs part(0) ... part(parts - 1), each once, on the calling thread and on at most `helpers`
// jobs of the runner (none when it is null), and returns when all have ended. The caller takes
// parts itself and never waits for a job that has not started, so a busy pool only makes it
// slower; a job that starts late finds nothing left. The first exception of a part is rethrown
// once every part has ended.
void share_parts(TaskRunner* runner, std::size_t parts, std::size_t helpers,
                 const std::function<void(std::size_t)>& part);

}  // namespace qz
