/*
 * Records each left press on a view together with the window's frame and size at that moment, and
 * turns later pointer motion into window positions or sizes. The record hangs on the view as
 * object data; a drag copies it, then lives on the heap, reached only through its three signal
 * handlers. It ends on the left release, on a broken grab or when its callback returns false.
 * track_left_presses must have run on the view before a drag can start.
 */
#include "host/linux/pointer_drag.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>

namespace qz::host {
namespace {

constexpr const char* kPressKey = "qz-left-press";

// Owned by its own signal handlers: whichever of them ends the drag frees it.
struct Drag {
  GtkWidget* view = nullptr;
  PointerPress press;
  std::function<bool(int dx, int dy)> follow;
  gulong handlers[3] = {0, 0, 0};
};

// Disconnects before deleting, so that no later signal reaches the freed drag. The caller must not
// touch `drag` afterwards.
void end(Drag* drag) {
  for (gulong id : drag->handlers) g_signal_handler_disconnect(drag->view, id);
  delete drag;
}

gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* drag = static_cast<Drag*>(data);
  // Offsets count from the press, not from the previous motion, so rounding never adds up. A press
  // at 100.4 and a motion at 112.0 give 11.6, rounded to 12; a frame that stood at 300 then goes
  // to 312.
  if (!drag->follow(static_cast<int>(std::lround(event->x_root - drag->press.x_root)),
                    static_cast<int>(std::lround(event->y_root - drag->press.y_root)))) {
    end(drag);
  }
  return FALSE;
}

// The page sees the release too, so that its own press ends.
gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->button == 1) end(static_cast<Drag*>(data));
  return FALSE;
}

// Once the grab is broken the release may go elsewhere, and without this the window would go on
// following the pointer.
gboolean on_broken(GtkWidget*, GdkEventGrabBroken*, gpointer data) {
  end(static_cast<Drag*>(data));
  return FALSE;
}

// Asks the device itself, because the view may not have received the release. With no seat or
// pointer the button counts as up, so no drag starts.
bool left_button_down(GtkWidget* widget) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return false;
  GdkModifierType buttons{};
  gdk_window_get_device_position_double(gdk_screen_get_root_window(gtk_widget_get_screen(widget)), pointer, nullptr,
                                        nullptr, &buttons);
  return (buttons & GDK_BUTTON1_MASK) != 0;
}

gboolean on_press(GtkWidget* view, GdkEventButton* event, gpointer data) {
  // GTK also sends double and triple press events after the plain one; they are skipped so that
  // the record stays that of a real press.
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
  auto* window = static_cast<GtkWidget*>(data);
  auto* press = new PointerPress{.x_root = event->x_root, .y_root = event->y_root};
  gdk_window_get_origin(gtk_widget_get_window(window), &press->origin.x, &press->origin.y);
  gtk_window_get_size(GTK_WINDOW(window), &press->width, &press->height);
  // Setting the data frees the previous record, so a view holds one press at most.
  g_object_set_data_full(G_OBJECT(view), kPressKey, press, [](gpointer p) { delete static_cast<PointerPress*>(p); });
  return FALSE;
}

gboolean on_press_over(GtkWidget* view, GdkEventButton* event, gpointer) {
  // Clearing the data runs its destroy function, which deletes the record.
  if (event->button == 1) g_object_set_data(G_OBJECT(view), kPressKey, nullptr);
  return FALSE;
}

bool begin(GtkWidget* view, std::function<bool(const PointerPress&, int dx, int dy)> follow) {
  const auto press = held_press(view);
  if (!press) return false;
  auto* drag = new Drag{.view = view, .press = *press};
  // The press is captured by value, since the view's record is deleted on release or replaced by
  // the next press.
  drag->follow = [press = *press, follow = std::move(follow)](int dx, int dy) { return follow(press, dx, dy); };
  drag->handlers[0] = g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), drag);
  drag->handlers[1] = g_signal_connect(view, "button-release-event", G_CALLBACK(on_release), drag);
  drag->handlers[2] = g_signal_connect(view, "grab-broken-event", G_CALLBACK(on_broken), drag);
  return true;
}

}  // namespace

void track_left_presses(GtkWidget* window, GtkWidget* view) {
  // Connected before the view's own handler, which gives the press to the page.
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), window);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_press_over), nullptr);
}

std::optional<PointerPress> held_press(GtkWidget* view) {
  const auto* press = static_cast<const PointerPress*>(g_object_get_data(G_OBJECT(view), kPressKey));
  // Both tests are needed: the record may outlive a release the view missed, and a button held
  // down may have been pressed elsewhere.
  if (press == nullptr || !left_button_down(view)) return std::nullopt;
  return *press;
}

bool begin_pointer_drag(GtkWidget* view, std::function<bool(LogicalPoint)> move_to) {
  return begin(view, [move_to = std::move(move_to)](const PointerPress& press, int dx, int dy) {
    return move_to(LogicalPoint{press.origin.x + dx, press.origin.y + dy});
  });
}

bool begin_pointer_resize(GtkWidget* view, std::function<void(int width, int height)> resize_to) {
  return begin(view, [resize_to = std::move(resize_to)](const PointerPress& press, int dx, int dy) {
    // A window needs at least one pixel each way: a width of 400 at the press with dx = -450 would
    // give -50 and becomes 1.
    resize_to(std::max(1, press.width + dx), std::max(1, press.height + dy));
    // A resize has no failure to report, so only the release or a broken grab ends it.
    return true;
  });
}

bool window_manager_moves_windows(GtkWidget* window) {
  return gdk_x11_screen_supports_net_wm_hint(gtk_widget_get_screen(window),
                                             gdk_atom_intern_static_string("_NET_WM_MOVERESIZE")) != FALSE;
}

}  // namespace qz::host
