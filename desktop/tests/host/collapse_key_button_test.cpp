// The collapse key button helper against a screen drawn here: the border of a button whose text
// changes while it is looked at.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <thread>

#include "host/collapse_key_button.h"
#include "host/x_keyboard.h"
#include "host/x_session.h"

namespace qz::testing {
namespace {

// The border row of the button on a main window at the screen's origin, its right end, and its
// left end with the waiting text and with "Ctrl".
constexpr int kBorderY = 552;
constexpr int kRightX = 437;
constexpr int kWaitingLeftX = 307;
constexpr int kCtrlLeftX = 391;
constexpr unsigned long kPink = 0xff2a7a;
constexpr unsigned long kBackground = 0x0e0e12;

// Draws the border with the one text, then with the other, as fast as the server takes it, until
// stopped: each state is drawn whole, the page's way.
void flip_border(const std::string& display, const std::stop_token& stop) {
  Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  GC gc = XCreateGC(d, root, 0, nullptr);
  for (int left = kWaitingLeftX; !stop.stop_requested(); left = left == kWaitingLeftX ? kCtrlLeftX : kWaitingLeftX) {
    XSetForeground(d, gc, kBackground);
    XFillRectangle(d, root, gc, kWaitingLeftX - 10, kBorderY, left - kWaitingLeftX + 10, 1);
    XSetForeground(d, gc, kPink);
    XFillRectangle(d, root, gc, left, kBorderY, kRightX - left + 1, 1);
    XSync(d, False);
  }
  XFreeGC(d, gc);
  XCloseDisplay(d);
}

// The text goes from the waiting prompt straight to "Ctrl": a combination as wide as neither
// is never seen, while each of the two is.
TEST(CollapseKeyButtonTest, AButtonRedrawnWhileLookedAtNeverShowsAWidthItDidNotHave) {
  XSession x(false);
  XKeyboard keyboard(x.display());
  const CollapseKeyButton button(x, keyboard);
  const KeyCombination between{"ctrl+space", {}, "Ctrl + Space"}, waiting{"", {}, "16 characters..."},
      ctrl{"ctrl", {}, "Ctrl"};
  int waiting_seen = 0, ctrl_seen = 0, between_seen = 0;
  {
    std::jthread flipper([&](std::stop_token stop) { flip_border(x.display(), stop); });
    for (int look = 0; look < 300; ++look) {
      if (button.shows(waiting)) ++waiting_seen;
      if (button.shows(ctrl)) ++ctrl_seen;
      if (button.shows(between)) ++between_seen;
    }
  }
  EXPECT_GT(waiting_seen, 0);
  EXPECT_GT(ctrl_seen, 0);
  EXPECT_EQ(between_seen, 0);
}

}  // namespace
}  // namespace qz::testing
