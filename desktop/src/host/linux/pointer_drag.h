#pragma once
// Moves a window with the pointer where no window manager does it: the windows outside its
// care (the bubble), or every window when no manager runs. The press that started it keeps the
// pointer on the window's view until the left button goes up, and the window follows each
// motion the view gets; the page still gets them too. Event-loop thread only.

#include <gtk/gtk.h>

#include <functional>

#include "host/linux/window_care.h"

namespace qz::host {

// Starts moving `window`, whose page is `view`, while the left button is held; false when it is
// not held. `move_to` puts the window's frame at a logical position.
bool begin_pointer_drag(GtkWidget* window, GtkWidget* view, std::function<void(LogicalPoint)> move_to);

// A window manager runs that moves its windows on request (_NET_WM_MOVERESIZE).
bool window_manager_moves_windows(GtkWidget* window);

}  // namespace qz::host
