#pragma once
// The round bubble on a screen without a compositing manager: there the transparent corners
// around the drawn disc would be painted black, so the window is cut to the disc (X Shape
// extension). With a compositor the corners show what lies below and the cut is taken off;
// the screen's change of compositing is followed. Event-loop thread only.

#include <gtk/gtk.h>

namespace qz::host {

// Keeps the square `window` of `edge` logical pixels cut to the disc `inset` pixels inside it
// whenever the screen is not composited.
void keep_round_without_compositor(GtkWidget* window, int edge, int inset);

}  // namespace qz::host
