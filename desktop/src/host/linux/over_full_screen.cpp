/*
 * Finds out through X11 properties whether another program's full-screen window is active, and
 * gives the keyboard to one of our windows that is shown over it. The check reads the root
 * window's active window, rules out our own, then looks through that window's states. Errors are
 * trapped around the X calls because a foreign window can vanish at any moment.
 */
#include "host/linux/over_full_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <vector>

namespace qz::host {
namespace {

// The 32-bit items of a window property of type `type`; empty when it cannot be read.
std::vector<unsigned long> property_items(Display* d, Window w, const char* name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  // Reads at most 64 items; a missing property or one of another type yields an empty list.
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data != nullptr && format == 32) {
    // Xlib hands out format 32 data as an array of longs, which are 8 bytes wide on 64-bit
    // systems, so a 32-bit pointer would misread it.
    const auto* values = reinterpret_cast<unsigned long*>(data);
    items.assign(values, values + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<HostWindow*>(data);
  // FALSE on every path lets the view handle the press as usual.
  if (!w->kept_over_game || !w->care->unmanaged() || w->care->in_transit()) return FALSE;
  GdkWindow* gdk = gtk_widget_get_window(w->window);
  if (gdk == nullptr) return FALSE;
  GdkDisplay* display = gdk_window_get_display(gdk);
  gdk_x11_display_error_trap_push(display);
  // Uses the time of the press, so the server ignores the request if the focus has changed more
  // recently.
  XSetInputFocus(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), RevertToParent, event->time);
  gdk_x11_display_error_trap_pop_ignored(display);
  return FALSE;
}

}  // namespace

bool foreign_full_screen_focused(const HostWindows& ours) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* d = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  const auto active = property_items(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  bool found = false;
  if (!active.empty() && active[0] != None) {
    bool mine = false;
    for (const auto& [label, w] : ours) {
      GdkWindow* gdk = gtk_widget_get_window(w->window);
      mine = mine || (gdk != nullptr && GDK_WINDOW_XID(gdk) == active[0]);
    }
    if (!mine) {
      const Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
      for (const unsigned long state : property_items(d, active[0], "_NET_WM_STATE", XA_ATOM)) found = found || state == full;
    }
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return found;
}

void take_focus_on_press(HostWindow& w) {
  // The handler keeps the address of `w`, which must therefore outlive the view's signals.
  g_signal_connect(w.view, "button-press-event", G_CALLBACK(on_press), &w);
}

}  // namespace qz::host
