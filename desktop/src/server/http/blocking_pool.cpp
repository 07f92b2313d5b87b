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
  }
  wake_.notify_all();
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

void BlockingPool::post(std::function<void()> job) {
  {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(job));
    if (idle_ < queue_.size() && threads_.size() < max_threads_) {
      threads_.emplace_back([this] { work(); });
    }
  }
  wake_.notify_one();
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
  std::unique_lock guard(lock_);
  while (true) {
    ++idle_;
    const bool woken = wake_.wait_for(guard, idle_threads_.idle_time, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (!woken) {
      if (threads_.size() <= idle_threads_.kept) continue;
      const auto self = std::find_if(threads_.begin(), threads_.end(),
                                     [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
      ended_.push_back(std::move(*self));
      threads_.erase(self);
      return;
    }
    if (queue_.empty()) return;  // stopping and nothing left
    auto job = std::move(queue_.front());
    queue_.pop_front();
    guard.unlock();
    job();
    guard.lock();
  }
}

}  // namespace qz::server
