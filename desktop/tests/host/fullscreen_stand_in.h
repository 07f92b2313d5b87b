#pragma once
// A stand-in for a game over the program's windows: a window of one colour that asks the window
// manager for full-screen (_NET_WM_STATE_FULLSCREEN) and for the focus, on a connection of its own
// kept for its whole life.

#include <string>

struct _XDisplay;

namespace qz::testing {

class FullscreenStandIn {
 public:
  FullscreenStandIn(const std::string& display, unsigned long colour);
  ~FullscreenStandIn();
  FullscreenStandIn(const FullscreenStandIn&) = delete;
  FullscreenStandIn& operator=(const FullscreenStandIn&) = delete;

  unsigned long id() const { return window_; }
  // Asks for the focus, as the player's click into the game gives it.
  void activate();

 private:
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
};

// The window the window manager calls active (_NET_ACTIVE_WINDOW); 0 when none.
unsigned long active_window(const std::string& display);

}  // namespace qz::testing
