#include "server/http/connection_gate.h"

namespace qz::server {

std::shared_ptr<void> ConnectionGate::enter() {
  {
    std::lock_guard guard(lock_);
    if (held_ >= max_) {
      waiting_ = true;
      return nullptr;
    }
    ++held_;
  }
  // Points at the gate only to be a place at all; dropping it leaves, nothing is deleted.
  return std::shared_ptr<void>(this, [self = shared_from_this()](void*) { self->leave(); });
}

void ConnectionGate::close() {
  std::lock_guard guard(lock_);
  closed_ = true;
}

void ConnectionGate::leave() {
  {
    std::lock_guard guard(lock_);
    --held_;
    if (!waiting_ || closed_) return;
    waiting_ = false;
  }
  resume_();
}

}  // namespace qz::server
