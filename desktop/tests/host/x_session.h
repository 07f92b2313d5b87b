#pragma once
// A private X server (Xvfb) with a window manager for windowed tests, and a few X queries.

#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/running_server.h"

namespace qz::testing {

class XSession {
 public:
  // Starts Xvfb on a free display (width x height) and, when `window_manager`, openbox on it,
  // with `window_manager_config` as its configuration file when given.
  explicit XSession(bool window_manager = true, int width = 1920, int height = 1080,
                    const std::string& window_manager_config = {});
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  const std::string& display() const { return display_; }
  // The variables a program on this display needs: DISPLAY, HOME and XDG folders in a temporary
  // folder, no session bus.
  std::vector<std::pair<std::string, std::string>> env() const;
  const std::filesystem::path& home() const { return home_.path(); }

  // A compositing manager (xcompmgr, no shadows of its own); true once it owns the screen.
  bool start_compositor();
  // True once the screen has no compositing manager any more.
  bool stop_compositor();

 private:
  ChildProcess xvfb_;
  ChildProcess wm_;
  ChildProcess compositor_;
  std::string display_;
  TempDir home_;
};

struct XWindowInfo {
  unsigned long id = 0;
  std::string name;
  int x = 0, y = 0;  // absolute position of the window's top-left corner
  int width = 0, height = 0;
  bool mapped = false;
  bool override_redirect = false;
  std::vector<std::string> net_wm_state;
  std::optional<unsigned long> opacity;  // _NET_WM_WINDOW_OPACITY
};

// Mapped somewhere on the screen, not at the parking place.
inline bool window_on_screen(const std::optional<XWindowInfo>& w) { return w && w->mapped && w->x > -10000; }
// Mapped at the parking place (-30000, -30000).
inline bool window_parked(const std::optional<XWindowInfo>& w) {
  return w && w->mapped && w->x == -30000 && w->y == -30000;
}

// Top-level windows of the display whose name is `name` (client windows under frames included).
std::vector<XWindowInfo> find_windows(const std::string& display, const std::string& name);

// Makes the rectangle the screen's one monitor (RandR); the rest of the screen is on none.
bool set_only_monitor(const std::string& display, int x, int y, int width, int height);

// Whether the point of the window takes pointer input (its input shape, X Shape extension).
bool in_input_shape(const std::string& display, unsigned long window, int x, int y);

// Sends the window manager's close request (WM_DELETE_WINDOW) to the window.
void request_close(const std::string& display, unsigned long window);

// Sends _NET_WM_PING to the window and waits for the toolkit's answer on the root window. The
// toolkit answers it in turn with the window's other events, so every event sent to that window
// before has been handled once it returns true.
bool answers_ping(const std::string& display, unsigned long window);

// Returns once the window manager has handled every request made before the call (it answers a
// frame-extents request of a window of ours), so that its reactions to them are on the server.
bool sync_window_manager(const std::string& display);

// The pointer, through the XTest extension: moved to a point of the root window, the left button
// pressed or released there.
void pointer_to(const std::string& display, int x, int y);
void left_button(const std::string& display, bool down);
void pointer_button(const std::string& display, unsigned button, bool down);

// Whether a pop-up menu is open (a mapped window of type _NET_WM_WINDOW_TYPE_POPUP_MENU).
bool popup_menu_shown(const std::string& display);

// The mapped window of an XEmbed client (it carries _XEMBED_INFO), as embedded in a panel.
std::optional<XWindowInfo> embedded_client(const std::string& display);

// Turns the pointer's wheel by `steps` notches: down (towards the page's end) when positive.
void wheel(const std::string& display, int steps);

// The colour of one pixel of the screen as 0xRRGGBB; nothing when it cannot be read.
std::optional<unsigned long> screen_pixel(const std::string& display, int x, int y);
// The colours of `width` pixels of one screen row from x on, from one look; empty when they
// cannot be read.
std::vector<unsigned long> screen_row(const std::string& display, int x, int y, int width);

// Whether the point of the window lies inside its bounding shape (X Shape extension).
bool in_bounding_shape(const std::string& display, unsigned long window, int x, int y);

// Puts the window at the bottom of the stacking order, as another client may.
void lower_window(const std::string& display, unsigned long window);
// Asks for the window's top-left corner at (x, y) (a window manager moves the frame of one in its care).
void move_window(const std::string& display, unsigned long window, int x, int y);

// Gives the root window this background colour (0xRRGGBB) and repaints it.
void paint_root(const std::string& display, unsigned long colour);

// Loads the keyboard layouts ("us,ru": the first is group 0) with setxkbmap; whether it succeeded.
bool set_keyboard_layouts(const std::string& display, const std::string& layouts);

// Writes the whole screen as a PNG file (ImageMagick's import).
bool screenshot(const std::string& display, const std::string& png_path);

}  // namespace qz::testing
