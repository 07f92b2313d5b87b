#include "common/task_runner.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

namespace qz {
namespace {

// Shared with the jobs, which may outlive the call; `part` is only touched by whoever claims a
// part, and the call does not return before every claimed part has ended.
struct SharedParts {
  SharedParts(std::size_t count, const std::function<void(std::size_t)>& fn) : parts(count), part(&fn) {}

  // Claims and runs parts until none is left.
  void take() {
    for (std::size_t p = next.fetch_add(1); p < parts; p = next.fetch_add(1)) {
      try {
        (*part)(p);
      } catch (...) {
        std::lock_guard guard(error_lock);
        if (!error) error = std::current_exception();
      }
      if (done.fetch_add(1) + 1 == parts) done.notify_all();
    }
  }

  const std::size_t parts;
  const std::function<void(std::size_t)>* part;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::mutex error_lock;
  std::exception_ptr error;
};

}  // namespace

void share_parts(TaskRunner* runner, std::size_t parts, std::size_t helpers,
                 const std::function<void(std::size_t)>& part) {
  if (parts == 0) return;
  auto shared = std::make_shared<SharedParts>(parts, part);
  if (runner != nullptr) {
    helpers = std::min(helpers, parts - 1);
    try {
      for (std::size_t h = 0; h < helpers; ++h) runner->spawn([shared] { shared->take(); });
    } catch (...) {
      // fewer helpers: the caller takes their parts
    }
  }
  shared->take();
  for (std::size_t d = shared->done.load(); d != parts; d = shared->done.load()) shared->done.wait(d);
  if (shared->error) std::rethrow_exception(shared->error);
}

}  // namespace qz
