#pragma once
// The C library's multibyte text on one thread, one backend per platform.

#include <memory>

namespace qz::platform {

// While it lives, multibyte text on the calling thread is UTF-8, whatever the process's locale:
// libraries that pass names through the locale (the archive reader) then give them as UTF-8 and
// take no other bytes for UTF-8. Use it on one thread only, and end it there.
class Utf8TextOnThisThread {
 public:
  Utf8TextOnThisThread();
  ~Utf8TextOnThisThread();
  Utf8TextOnThisThread(const Utf8TextOnThisThread&) = delete;
  Utf8TextOnThisThread& operator=(const Utf8TextOnThisThread&) = delete;

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

}  // namespace qz::platform
