/*
 * Sends fake key events to an X display over one connection that lives as long as the object.
 * Callers turn an XKB name into a code, then press and release it; held_ records what is down, so
 * the destructor can let go of the rest. Requests without a reply are followed by XSync, so the
 * server has processed them on return.
 */
#include "x_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <stdexcept>

#include "support/eventually.h"

namespace qz::testing {

XKeyboard::XKeyboard(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (display_ == nullptr) throw std::runtime_error("cannot open " + display);
}

XKeyboard::~XKeyboard() {
  // Walks a copy, because release() erases from held_ and would invalidate the loop's iterator.
  for (const unsigned code : std::set<unsigned>(held_)) release(code);
  XCloseDisplay(display_);
}

unsigned XKeyboard::code(const std::string& xkb_name) const {
  unsigned found = 0;
  XkbDescPtr xkb = XkbGetMap(display_, 0, XkbUseCoreKbd);
  if (xkb == nullptr) return 0;
  if (XkbGetNames(display_, XkbKeyNamesMask, xkb) == Success) {
    for (int code = xkb->min_key_code; code <= xkb->max_key_code && found == 0; ++code) {
      // XKB names fill up to four bytes with no terminating zero when full, as in "LCTL", hence
      // the bounded length.
      if (xkb_name == std::string(xkb->names->keys[code].name, strnlen(xkb->names->keys[code].name, XkbKeyNameLength))) {
        found = static_cast<unsigned>(code);
      }
    }
  }
  XkbFreeKeyboard(xkb, 0, True);
  return found;
}

void XKeyboard::press(unsigned code) {
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XSync(display_, False);
  held_.insert(code);
}

void XKeyboard::release(unsigned code) {
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XSync(display_, False);
  held_.erase(code);
}

bool XKeyboard::hold_until(const std::vector<std::string>& keys, const std::function<bool()>& until, double seconds) {
  std::vector<unsigned> codes;
  for (const std::string& key : keys) codes.push_back(code(key));
  for (const unsigned c : codes) press(c);
  const bool reached = eventually(seconds, until);
  // Undoes the presses last first: with LCTL then KP1, KP1 goes up while LCTL is still down.
  for (auto c = codes.rbegin(); c != codes.rend(); ++c) release(*c);
  return reached;
}

void XKeyboard::lock_group(unsigned group) {
  XkbLockGroup(display_, XkbUseCoreKbd, group);
  XSync(display_, False);
}

unsigned XKeyboard::group() const {
  XkbStateRec state{};
  XkbGetState(display_, XkbUseCoreKbd, &state);
  return state.locked_group;
}

void XKeyboard::remap(unsigned code, const std::string& keysym_name) {
  KeySym sym = XStringToKeysym(keysym_name.c_str());
  XChangeKeyboardMapping(display_, static_cast<int>(code), 1, &sym, 1);
  XSync(display_, False);
}

}  // namespace qz::testing
