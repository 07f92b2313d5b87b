#pragma once
// Another X client holding the keyboard grab, as a full-screen game, a window switcher or a
// screen locker does.

#include <string>

struct _XDisplay;

namespace qz::testing {

class XKeyboardGrab {
 public:
  // Grabs the keyboard on a connection of its own; throws when the server refuses the grab.
  explicit XKeyboardGrab(const std::string& display);
  ~XKeyboardGrab();  // the grab ends with the connection
  XKeyboardGrab(const XKeyboardGrab&) = delete;
  XKeyboardGrab& operator=(const XKeyboardGrab&) = delete;

 private:
  _XDisplay* display_ = nullptr;
};

}  // namespace qz::testing
