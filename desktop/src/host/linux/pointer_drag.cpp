#include "host/linux/pointer_drag.h"

#include <gdk/gdkx.h>

#include <cmath>

namespace qz::host {
namespace {

struct Drag {
  GtkWidget* view = nullptr;
  std::function<void(LogicalPoint)> move_to;
  double start_x = 0, start_y = 0;  // pointer on the root window when the move began
  LogicalPoint origin;              // the window's frame then
  gulong handlers[3] = {0, 0, 0};
};

void end(Drag* drag) {
  for (gulong id : drag->handlers) g_signal_handler_disconnect(drag->view, id);
  delete drag;
}

gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* drag = static_cast<Drag*>(data);
  drag->move_to(LogicalPoint{drag->origin.x + static_cast<int>(std::lround(event->x_root - drag->start_x)),
                             drag->origin.y + static_cast<int>(std::lround(event->y_root - drag->start_y))});
  return FALSE;
}

// The page sees the release too, so that its own press ends.
gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->button == 1) end(static_cast<Drag*>(data));
  return FALSE;
}

gboolean on_broken(GtkWidget*, GdkEventGrabBroken*, gpointer data) {
  end(static_cast<Drag*>(data));
  return FALSE;
}

}  // namespace

bool begin_pointer_drag(GtkWidget* window, GtkWidget* view, std::function<void(LogicalPoint)> move_to) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (gdk == nullptr || pointer == nullptr) return false;
  double x = 0, y = 0;
  GdkModifierType buttons{};
  gdk_window_get_device_position_double(gdk_screen_get_root_window(gtk_widget_get_screen(window)), pointer, &x, &y,
                                        &buttons);
  if ((buttons & GDK_BUTTON1_MASK) == 0) return false;
  auto* drag = new Drag{.view = view, .move_to = std::move(move_to), .start_x = x, .start_y = y};
  gdk_window_get_origin(gdk, &drag->origin.x, &drag->origin.y);
  drag->handlers[0] = g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), drag);
  drag->handlers[1] = g_signal_connect(view, "button-release-event", G_CALLBACK(on_release), drag);
  drag->handlers[2] = g_signal_connect(view, "grab-broken-event", G_CALLBACK(on_broken), drag);
  return true;
}

bool window_manager_moves_windows(GtkWidget* window) {
  return gdk_x11_screen_supports_net_wm_hint(gtk_widget_get_screen(window),
                                             gdk_atom_intern_static_string("_NET_WM_MOVERESIZE")) != FALSE;
}

}  // namespace qz::host
