/*
 * Captures standard error as one string per write, by pointing its descriptor at one end of a
 * socket pair and emptying the other.
 */
#include "support/write_records.h"

#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace qz::testing {

WriteRecords::WriteRecords() {
  int ends[2];
  // A record socket keeps the bounds of each write.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair failed");
  child_end_ = ends[0];
  test_end_ = ends[1];
}

WriteRecords::~WriteRecords() {
  close(child_end_);
  close(test_end_);
}

std::vector<std::string> WriteRecords::take() {
  std::vector<std::string> records;
  // A record longer than this buffer is cut to its size, and the socket drops the rest.
  std::string buffer(256 * 1024, '\0');
  for (;;) {
    // Does not wait: an empty queue gives an error, which ends the loop.
    const ssize_t n = recv(test_end_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n <= 0) break;
    records.emplace_back(buffer.data(), static_cast<std::size_t>(n));
  }
  return records;
}

StandardErrorTo::StandardErrorTo(const WriteRecords& records) : saved_(dup(STDERR_FILENO)) {
  if (saved_ < 0 || dup2(records.child_end(), STDERR_FILENO) < 0) throw std::runtime_error("dup2 failed");
}

StandardErrorTo::~StandardErrorTo() {
  // Puts the earlier standard error back before its saved copy is closed.
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}

}  // namespace qz::testing
