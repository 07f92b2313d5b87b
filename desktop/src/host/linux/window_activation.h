#pragma once
// Brings a window in the window manager's care to the front with the focus, as the player's own
// request: the player asked for it (a tray click, a hotkey, the page), so a manager grants it also
// over a focused full-screen window, which it stacks above every other window otherwise.
// Event-loop thread only.

#include <gtk/gtk.h>

namespace qz::host {

// `window` is realized and in the manager's care; `focus` is the widget that gets the keys.
void activate_window(GtkWidget* window, GtkWidget* focus);

}  // namespace qz::host
