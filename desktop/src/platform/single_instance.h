#pragma once
// One running instance per user: a local socket that later starts hand over to.

#include <memory>

namespace qz::platform {

class SingleInstance {
 public:
  // Becomes the running instance, or hands over to one that runs already.
  enum class Outcome { first, handed_over, unavailable };
  static Outcome acquire(std::unique_ptr<SingleInstance>* held);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // The listening socket (close-on-exec); readable when a later start knocks.
  int fd() const { return fd_; }
  // Accepts one knock; true when it came from a process of the same user.
  bool accept_knock();

 private:
  explicit SingleInstance(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace qz::platform
