#pragma once
// Work for the GTK event loop from any thread: posted tasks, delayed tasks, and calls that wait
// for the loop's answer. Once the loop has ended nothing more is accepted and every waiting
// caller gets its fallback.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace qz::host {

class LoopBridge {
 public:
  // The calling thread is the one that will run the loop.
  LoopBridge() : loop_thread_(std::this_thread::get_id()) {}

  bool on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }
  bool running() const { return running_; }

  // Runs the loop until quit(), then wakes every thread that waits for an answer of it.
  void run();
  // Ends the loop; any thread.
  void quit();

  // Queues `task` for the loop; false once the loop is gone. Any thread.
  bool post(std::function<void()> task);
  bool post_later(std::chrono::milliseconds delay, std::function<void()> task);

  // Runs `fn` on the loop thread and waits for its answer; `fallback` when the loop is gone.
  template <class T, class F>
  T call(F&& fn, T fallback) const {
    if (on_loop_thread()) return fn();
    struct Wait {
      std::optional<T> value;
      bool done = false;
    };
    auto wait = std::make_shared<Wait>();
    std::function<void()> job = [this, wait, &fn] {
      T value = fn();
      std::lock_guard guard(wait_lock_);
      wait->value = std::move(value);
      wait->done = true;
      wait_cv_.notify_all();
    };
    if (gone()) return fallback;
    add_urgent(std::move(job));
    std::unique_lock lock(wait_lock_);
    wait_cv_.wait(lock, [&] { return wait->done || loop_gone_; });
    if (!wait->done) return fallback;
    return std::move(*wait->value);
  }

  // Calls `handler` on the loop thread whenever `fd` is readable.
  void watch(int fd, std::function<void()> handler);

 private:
  bool gone() const;
  // Queued ahead of the ordinary tasks.
  void add_urgent(std::function<void()> job) const;

  std::thread::id loop_thread_;
  std::atomic<bool> running_{false};
  mutable std::mutex wait_lock_;
  mutable std::condition_variable wait_cv_;
  bool loop_gone_ = false;
};

}  // namespace qz::host
