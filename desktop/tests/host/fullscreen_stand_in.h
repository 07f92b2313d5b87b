#pragma once
// A stand-in for a game over the program's windows: a window of one colour that asks the window
// manager for full-screen (_NET_WM_STATE_FULLSCREEN) and for the focus, on a connection of its own
// kept for its whole life.

#include <optional>
#include <string>

#include "x_session.h"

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
  // Whether it has the focus and shows in the screen's corners; asks for the focus again while
  // it has not got it, as a player clicks into it.
  bool holds_screen_and_focus();
  // Whether the point of the screen shows the game's colour.
  bool shows_at(int x, int y) const;
  // Whether the window shows over the game (none_in_colour with the game's colour).
  bool covered_by(const std::optional<XWindowInfo>& w) const;

 private:
  std::string display_name_;
  unsigned long colour_;
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
};

// Whether the window is on the screen with none of five points of it in `colour`: its middle and
// four points 60 px in from its corners (past any shadow margin).
bool none_in_colour(const std::string& display, const std::optional<XWindowInfo>& w, unsigned long colour);

// The window the window manager calls active (_NET_ACTIVE_WINDOW); 0 when none.
unsigned long active_window(const std::string& display);

// Whether the keyboard's focus is in the window or one of its descendants.
bool has_input_focus(const std::string& display, unsigned long window);

}  // namespace qz::testing
