#pragma once
// Task runners for tests: one thread per job, or jobs kept until the test runs them.

#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/task_runner.h"

namespace qz::testing {

// Starts each job on a thread of its own, also when a job spawns more; the destructor joins them.
class ThreadRunner : public TaskRunner {
 public:
  ~ThreadRunner() override {
    for (;;) {
      std::vector<std::thread> started;
      {
        std::lock_guard guard(lock_);
        started.swap(threads_);
      }
      if (started.empty()) return;
      for (auto& t : started) t.join();
    }
  }
  void spawn(std::function<void()> job) override {
    std::lock_guard guard(lock_);
    threads_.emplace_back(std::move(job));
  }

 private:
  std::mutex lock_;
  std::vector<std::thread> threads_;
};

// Keeps the jobs; run_all() starts them on the calling thread, as a pool that was busy would.
class HeldRunner : public TaskRunner {
 public:
  void spawn(std::function<void()> job) override { jobs_.push_back(std::move(job)); }
  std::size_t held() const { return jobs_.size(); }
  void run_all() {
    for (auto& job : std::exchange(jobs_, {})) job();
  }

 private:
  std::vector<std::function<void()>> jobs_;
};

}  // namespace qz::testing
