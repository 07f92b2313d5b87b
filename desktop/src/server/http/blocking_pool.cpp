#include "server/http/blocking_pool.h"

#include <algorithm>

#include "platform/thread_name.h"

namespace qz::server {
BlockingPool::BlockingPool(std::size_t max_threads, IdleThreads idle)
    : max_threads_(max_threads == 0 ? 1 : max_threads), idle_threads_(idle) {}

BlockingPool::~BlockingPool() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    for (IdleThread* idle : idle_) idle->wake.notify_one();
  }
  for (auto& thread : threads_) thread.join();
  join_ended();
}

void BlockingPool::spawn(std::function<void()> task) {
  post([task = std::move(task)] {
    try {
      task();
    } catch (...) {
      // nobody waits for the result
    }
  });
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard guard(lock_);
  return threads_.size();
}

std::size_t BlockingPool::idle_count() const {
  std::lock_guard guard(lock_);
  return idle_.size();
}

void BlockingPool::post(std::function<void()> job) {
  {
    std::lock_guard guard(lock_);
    if (!idle_.empty()) {
      // Woken under the lock: the thread, and so its place, stays until it has run the task.
      IdleThread* idle = idle_.back();
      idle_.pop_back();
      idle->job = std::move(job);
      idle->wake.notify_one();
    } else {
      queue_.push_back(std::move(job));
      if (threads_.size() < max_threads_) threads_.emplace_back([this] { work(); });
    }
  }
  join_ended();
}

// An ended thread has only its return left once it is in `ended_`, so the join is short.
void BlockingPool::join_ended() {
  std::vector<std::thread> ended;
  {
    std::lock_guard guard(lock_);
    ended.swap(ended_);
  }
  for (auto& thread : ended) thread.join();
}

void BlockingPool::work() {
  platform::set_current_thread_name("blocking");
  IdleThread self;
  std::unique_lock guard(lock_);
  while (true) {
    std::function<void()> job;
    if (!queue_.empty()) {
      job = std::move(queue_.front());
      queue_.pop_front();
    } else if (stopping_) {
      return;
    } else {
      idle_.push_back(&self);
      while (!self.job && !stopping_) {
        if (self.wake.wait_for(guard, idle_threads_.idle_time) == std::cv_status::timeout && !self.job &&
            threads_.size() > idle_threads_.kept) {
          std::erase(idle_, &self);
          const auto it = std::find_if(threads_.begin(), threads_.end(),
                                       [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
          ended_.push_back(std::move(*it));
          threads_.erase(it);
          return;
        }
      }
      if (!self.job) {  // stopping: what is still queued runs before the thread ends
        std::erase(idle_, &self);
        continue;
      }
      job = std::move(self.job);
      self.job = nullptr;
    }
    guard.unlock();
    job();
    guard.lock();
  }
}

}  // namespace qz::server
