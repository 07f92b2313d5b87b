#pragma once
// How many client connections the listener holds at once. Past the limit it stops accepting, so
// that new connections wait in the system's backlog and the descriptors left stay free for the
// files the routes read; each connection that ends lets one more in.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace qz::server {

class ConnectionGate : public std::enable_shared_from_this<ConnectionGate> {
 public:
  // `resume` is called, outside the gate's lock, when a place frees up after enter() refused.
  ConnectionGate(std::size_t max_connections, std::function<void()> resume)
      : max_(max_connections), resume_(std::move(resume)) {}

  // A place for the next accepted connection, held until the returned value is dropped; null
  // when all places are taken (resume follows once one frees up).
  std::shared_ptr<void> enter();

  // No resume from now on; for the listener's end.
  void close();

 private:
  void leave();

  const std::size_t max_;
  const std::function<void()> resume_;
  std::mutex lock_;
  std::size_t held_ = 0;
  bool waiting_ = false;  // enter() was refused and nobody resumed since
  bool closed_ = false;
};

}  // namespace qz::server
