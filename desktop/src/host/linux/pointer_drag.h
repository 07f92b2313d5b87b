#pragma once
// Moves and resizes a window with the pointer where no window manager does it: the windows
// outside its care, or every window when no manager runs. The press that started it keeps the
// pointer on the window's view until the left button goes up, and the window follows each
// motion the view gets; the page still gets them too. Event-loop thread only.
//
// A page asks for a drag only once it has seen the press, and the pointer may have travelled
// on meanwhile: every drag counts from the press, so the window keeps its offset to the pointer.

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "host/linux/window_care.h"

namespace qz::host {

// The last left-button press on a view, logical pixels.
struct PointerPress {
  double x_root = 0, y_root = 0;  // the pointer on the root window
  LogicalPoint origin;            // the window's frame
  int width = 0, height = 0;      // the window's size
};

// Remembers the left-button presses on `view`, the page of `window`.
void track_left_presses(GtkWidget* window, GtkWidget* view);

// The last press on `view` while the left button is still held down since then.
std::optional<PointerPress> held_press(GtkWidget* view);

// Starts moving the window whose page is `view` while the left button is held since the press;
// false when it is not held. `move_to` puts the window's frame at a logical position; its false
// ends the drag.
bool begin_pointer_drag(GtkWidget* view, std::function<bool(LogicalPoint)> move_to);

// The same for a resize from the bottom-right corner: `resize_to` gets the window's new size.
bool begin_pointer_resize(GtkWidget* view, std::function<void(int width, int height)> resize_to);

// A window manager runs that moves its windows on request (_NET_WM_MOVERESIZE).
bool window_manager_moves_windows(GtkWidget* window);

}  // namespace qz::host
