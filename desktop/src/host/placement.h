#pragma once
// The main window and the bubble: showing, restoring, collapsing and expanding.

#include "host/host.h"

namespace qz::host {

void show_main_window(Host& host, bool to_corner);
void restore_main_window(Host& host);
void ensure_main_visible(Host& host);
void collapse_action(Host& host);
void expand_from_bubble(Host& host);
// Parks and shows the newly built bubble and makes it a frameless pop-up square.
void style_bubble_window(Host& host);

// (wx + ww - w - 24 s, wy + 24 s) for the main window of width w on that work area, its height cut
// to the room below (not under 420 logical pixels) and the window kept inside the work area.
void move_main_to_corner(Host& host, const Rect& work, double scale);

}  // namespace qz::host
