#pragma once
// A small pool of threads for work that must not run on the calling threads: the listener's
// handlers of each kind of work, and the searches' inner work and engine loads. Threads start on
// demand up to a limit; extra tasks wait in order. A task goes to the thread that went idle last,
// so that a steady stream of tasks keeps meeting the same few threads with their caches warm, and
// a thread beyond the kept few ends once it has waited the idle time without work.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/task_runner.h"

namespace qz::server {

// How many of a pool's threads stay however long they wait, and how long the others wait.
struct IdleThreads {
  std::size_t kept = 2;
  std::chrono::milliseconds idle_time{std::chrono::seconds(30)};
};

class BlockingPool : public TaskRunner {
 public:
  explicit BlockingPool(std::size_t max_threads, IdleThreads idle = {});
  // Runs the queued tasks to their end, then joins the threads.
  ~BlockingPool() override;
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Starts the task; the future gives its result, or rethrows what it threw.
  template <class Task>
  std::future<std::invoke_result_t<Task&>> submit(Task task) {
    using Value = std::invoke_result_t<Task&>;
    auto packaged = std::make_shared<std::packaged_task<Value()>>(std::move(task));
    auto future = packaged->get_future();
    post([packaged] { (*packaged)(); });
    return future;
  }

  // Starts the task and lets go of it: its result and any exception are dropped.
  void spawn(std::function<void()> task) override;

  std::size_t thread_count() const;
  std::size_t idle_count() const;

 private:
  // Where an idle thread waits: the task handed to it, if any.
  struct IdleThread {
    std::condition_variable wake;
    std::function<void()> job;
  };

  void post(std::function<void()> job);
  void work();
  void join_ended();

  const std::size_t max_threads_;
  const IdleThreads idle_threads_;
  mutable std::mutex lock_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  // Threads that ended for want of work, joined by the next post or at the end.
  std::vector<std::thread> ended_;
  // The threads that wait for a task, the last to go idle at the back; the queue is empty while
  // any waits.
  std::vector<IdleThread*> idle_;
  bool stopping_ = false;
};

}  // namespace qz::server
