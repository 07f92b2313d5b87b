/*
 * Puts a full-screen window of a single colour on an X display and checks by focus and pixel
 * colour what the screen really shows. The window keeps its own connection, while active_window
 * and has_input_focus open a short-lived one for each call. Full-screen and activation are only
 * requests to the window manager, so their effect has to be read back.
 */
#include "fullscreen_stand_in.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <stdexcept>

namespace qz::testing {

FullscreenStandIn::FullscreenStandIn(const std::string& display, unsigned long colour)
    : display_name_(display), colour_(colour), display_(XOpenDisplay(display.c_str())) {
  if (display_ == nullptr) throw std::runtime_error("no display " + display);
  const Window root = DefaultRootWindow(display_);
  window_ = XCreateSimpleWindow(display_, root, 0, 0, 640, 480, 0, 0, colour);
  XStoreName(display_, window_, "game");
  const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
  const Atom fullscreen = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
  // The state is set before mapping because the window manager reads it when the window is mapped;
  // a later change would need a client message. Format 32 data is passed as an array of longs,
  // which Atom matches.
  XChangeProperty(display_, window_, state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&fullscreen), 1);
  XMapWindow(display_, window_);
  XSync(display_, False);
  activate();
}

FullscreenStandIn::~FullscreenStandIn() {
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

void FullscreenStandIn::activate() {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  // Source 2 marks the request as coming from direct user action.
  event.xclient.data.l[0] = 2;
  event.xclient.data.l[1] = CurrentTime;
  // Sent to the root with these masks, the message reaches the window manager, which selects those
  // events there.
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(display_, False);
}

bool FullscreenStandIn::holds_screen_and_focus() {
  // Activation takes effect asynchronously, so this call may still return false and a later one
  // true.
  if (active_window(display_name_) != window_) activate();
  // On a 1280x800 screen the far point is (1275, 795), which the initial 640x480 window at the
  // origin would not reach.
  const int right = DisplayWidth(display_, DefaultScreen(display_)) - 5;
  const int bottom = DisplayHeight(display_, DefaultScreen(display_)) - 5;
  return active_window(display_name_) == window_ && shows_at(5, 5) && shows_at(right, bottom);
}

bool FullscreenStandIn::shows_at(int x, int y) const {
  const auto pixel = screen_pixel(display_name_, x, y);
  return pixel && *pixel == colour_;
}

bool FullscreenStandIn::covered_by(const std::optional<XWindowInfo>& w) const {
  return none_in_colour(display_name_, w, colour_);
}

// For a 400x300 window at (100, 50), the middle is read at screen point (300, 200) and the first
// corner point at (160, 110). A pixel that can't be read gives false. The window must be more than
// 60 px in each direction for the points to lie inside it.
bool none_in_colour(const std::string& display, const std::optional<XWindowInfo>& w, unsigned long colour) {
  if (!window_on_screen(w)) return false;
  const int inset = 60;
  const int points[][2] = {{w->width / 2, w->height / 2},
                           {inset, inset},
                           {w->width - inset, inset},
                           {inset, w->height - inset},
                           {w->width - inset, w->height - inset}};
  for (const auto& [px, py] : points) {
    const auto pixel = screen_pixel(display, w->x + px, w->y + py);
    if (!pixel || *pixel == colour) return false;
  }
  return true;
}

unsigned long active_window(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return 0;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  unsigned long active = 0;
  // Reads a single item, which Xlib hands back as an unsigned long. A missing property also
  // returns Success, but with a count of 0, so the result stays 0.
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && count == 1) {
    active = *reinterpret_cast<unsigned long*>(data);
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(d);
  return active;
}

// Whether the keyboard's focus is in the window or one of its descendants.
bool has_input_focus(const std::string& display_name, unsigned long window) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  bool inside = false;
  // Climbs from the focused window through its parents until it meets `window` or the root. No
  // focus and PointerRoot are not real windows, so they skip the loop. The match is noted before
  // the query, so a failed query does not lose it.
  while (focus != 0 && focus != PointerRoot && !inside) {
    inside = focus == window;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, focus, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    focus = parent == root ? 0 : parent;
  }
  XCloseDisplay(display);
  return inside;
}

}  // namespace qz::testing
