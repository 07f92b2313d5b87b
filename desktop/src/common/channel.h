#pragma once
// One-way channels between two threads: an unbounded queue with one sender and one receiver.
// Dropping either end disconnects the channel: a receive then ends at once once the queue is
// empty, and a send reports that nobody will read it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace qz {

namespace detail {

template <class T>
struct ChannelState {
  std::mutex lock;
  std::condition_variable_any changed;
  std::deque<T> queue;
  bool sender_alive = true;
  bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      disconnect();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { disconnect(); }

  // False when the receiver is gone (the value is dropped) or this end is empty.
  bool send(T value) {
    if (!state_) return false;
    {
      std::lock_guard guard(state_->lock);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
    }
    state_->changed.notify_all();
    return true;
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  void disconnect() {
    if (!state_) return;
    {
      std::lock_guard guard(state_->lock);
      state_->sender_alive = false;
    }
    state_->changed.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      disconnect();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { disconnect(); }

  // The next value; nothing once the sender is gone and the queue is empty, or when `wait`
  // passes first. A wait too long for the clock has no limit.
  // A stop asked on `stop` ends the wait as well.
  template <class Rep, class Period>
  std::optional<T> receive_for(std::chrono::duration<Rep, Period> wait, std::stop_token stop = {}) {
    if (!state_) return std::nullopt;
    std::unique_lock guard(state_->lock);
    auto ready = [&] { return !state_->queue.empty() || !state_->sender_alive; };
    const auto now = std::chrono::steady_clock::now();
    using Seconds = std::chrono::duration<double>;
    if (Seconds(wait) >= Seconds(std::chrono::steady_clock::time_point::max() - now)) {
      state_->changed.wait(guard, stop, ready);
    } else {
      state_->changed.wait_until(guard, stop, now + std::chrono::ceil<std::chrono::steady_clock::duration>(wait), ready);
    }
    if (state_->queue.empty()) return std::nullopt;
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

  // The next value without waiting.
  std::optional<T> try_receive() { return receive_for(std::chrono::steady_clock::duration::zero()); }

  // Whether the sender is gone and nothing is left to receive.
  bool drained() const {
    if (!state_) return true;
    std::lock_guard guard(state_->lock);
    return !state_->sender_alive && state_->queue.empty();
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  void disconnect() {
    if (!state_) return;
    {
      std::lock_guard guard(state_->lock);
      state_->receiver_alive = false;
      state_->queue.clear();
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
struct Channel {
  Sender<T> sender;
  Receiver<T> receiver;
};

template <class T>
Channel<T> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace qz
