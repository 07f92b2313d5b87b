/*
 * Takes the keyboard for itself in the constructor and holds it by keeping its own connection open
 * until destruction.
 */
#include "x_keyboard_grab.h"

#include <X11/Xlib.h>

#include <stdexcept>

namespace qz::testing {

XKeyboardGrab::XKeyboardGrab(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (display_ == nullptr) throw std::runtime_error("cannot open " + display);
  const int grabbed = XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync,
                                    CurrentTime);
  XSync(display_, False);
  if (grabbed != GrabSuccess) {
    // A constructor that throws gets no destructor call, so the connection is closed here.
    XCloseDisplay(display_);
    throw std::runtime_error("keyboard grab refused: " + std::to_string(grabbed));
  }
}

XKeyboardGrab::~XKeyboardGrab() { XCloseDisplay(display_); }

}  // namespace qz::testing
