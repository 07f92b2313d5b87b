#pragma once
// Task runners for tests: one thread per job, or jobs kept until the test runs them.

#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "common/task_runner.h"

namespace qz::testing {

// Starts each job on a thread of its own; the destructor joins them.
class ThreadRunner : public TaskRunner {
 public:
  ~ThreadRunner() override {
    for (auto& t : threads_) t.join();
  }
  void spawn(std::function<void()> job) override { threads_.emplace_back(std::move(job)); }

 private:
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
