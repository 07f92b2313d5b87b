#pragma once
// A stream for a child (its standard error, say) on which every write the child makes arrives as
// one record, so a test sees how the child cut its output into writes.

#include <string>
#include <vector>

namespace qz::testing {

class WriteRecords {
 public:
  WriteRecords();  // throws when the socket pair cannot be made
  ~WriteRecords();
  WriteRecords(const WriteRecords&) = delete;
  WriteRecords& operator=(const WriteRecords&) = delete;

  // The descriptor to give the child as its stream.
  int child_end() const { return child_end_; }
  // The writes that have arrived so far, oldest first, without waiting.
  std::vector<std::string> take();

 private:
  int child_end_ = -1;
  int test_end_ = -1;
};

// While it lives, this process's own standard error goes to `records`: a socket, which a file
// size limit does not stop.
class StandardErrorTo {
 public:
  explicit StandardErrorTo(const WriteRecords& records);
  ~StandardErrorTo();
  StandardErrorTo(const StandardErrorTo&) = delete;
  StandardErrorTo& operator=(const StandardErrorTo&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace qz::testing
